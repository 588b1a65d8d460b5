/* Opens a QM384, prints all eight channels five times and closes it.
 * Usage: read_all [port]   (default port 1) */
#include <qm384.h>

#include <stdio.h>
#include <stdlib.h>

#if defined(_WIN32)
#include <windows.h>
#define sleep_ms(ms) Sleep(ms)
#else
#include <time.h>
static void sleep_ms(long ms) {
    /* tv_nsec must stay below one second, so 1500 ms becomes 1 s and 500000000 ns. */
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}
#endif

int main(int argc, char **argv) {
    /* atoi gives 0 for text without a number, so such an argument means port 0. */
    int port = argc > 1 ? atoi(argv[1]) : 1;
    /* The range test comes before the cast, which would turn 256 into port 0. */
    if (port < 0 || port > 255 || !QM384_Open((uint8_t)port, 1000)) {
        fprintf(stderr, "cannot open COM%d\n", port);
        return 1;
    }
    for (int round = 0; round < 5; ++round) {
        int16_t values[8];
        uint8_t error;
        if (!QM384_Read_All_Channel(values, &error)) {
            fprintf(stderr, "read failed with error %u\n", error);
            QM384_Close();
            return 1;
        }
        for (int k = 0; k < 8; ++k)
            printf("%s%5d", k ? " " : "", values[k]);
        printf("\n");
        sleep_ms(100);
    }
    /* A failed close makes the exit status 1 as well. */
    return QM384_Close() ? 0 : 1;
}
