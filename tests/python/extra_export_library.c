/* The four entries of the driver and one more: a library that is not the driver. */
#include <stdint.h>

#define ENTRY __attribute__((visibility("default")))

ENTRY int QM384_Open(uint8_t port, uint32_t timeout_ms) {
    return port == 0 && timeout_ms == 0;
}
ENTRY int QM384_Close(void) {
    return 0;
}
ENTRY int QM384_Read_Channel(uint8_t channel, int16_t *value, uint8_t *error) {
    (void)value;
    *error = channel;
    return 0;
}
ENTRY int QM384_Read_All_Channel(int16_t *values, uint8_t *error) {
    (void)values;
    *error = 1;
    return 0;
}
ENTRY int QM384_Reset(void) {
    return 0;
}
