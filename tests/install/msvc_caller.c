/* A caller built for Microsoft's ABI and linked against the kit's qm384.lib alone: no C runtime,
 * no other import library. Against a simulator on COM42 that answers 1,22,333,4095,0,17,2048,999,
 * it calls the four functions through qm384.h; its exit status names the first step that went
 * wrong, 0 when none did. */
#include "qm384.h"

enum { port = 42 };
static const int16_t expected[8] = {1, 22, 333, 4095, 0, 17, 2048, 999};

static unsigned long calls(void) {
    int16_t values[8];
    int16_t value = 0;
    uint8_t error = 0xEE;
    if (QM384_Close() != 0)
        return 10; /* no port held yet */
    if (QM384_Open(port, 1000) != 1)
        return 11;
    if (QM384_Read_All_Channel(values, &error) != 1 || error != QM384_NO_ERROR)
        return 12;
    for (int k = 0; k < 8; ++k) {
        if (values[k] != expected[k])
            return 13;
    }
    if (QM384_Read_Channel(3, &value, &error) != 1 || error != QM384_NO_ERROR || value != 333)
        return 14;
    if (QM384_Read_Channel(9, &value, &error) != 0 || error != QM384_PARAMETERS_VALUE_ERROR)
        return 15;
    if (QM384_Close() != 1)
        return 16;
    return 0;
}

/* The process's entry: what it returns is the exit status. */
unsigned long __stdcall qm384_caller(void *peb) {
    (void)peb;
    return calls();
}
