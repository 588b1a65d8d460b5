/* A stand-in for the driver library with one entry, QM384_Close, and a result of its own. */
__attribute__((visibility("default"))) int QM384_Close(void) {
    return 7;
}
