// The exported open and close: thin compositions of the serial link.
#include "qm384.h"
#include "serial_link.h"

#include <cstdio>

namespace {
constexpr qm384::DWORD baud_rate = 115200;
}

extern "C" QM384_API int QM384_CALL QM384_Open(uint8_t port, uint32_t timeout_ms) {
    // "\\.\COM255" and its NUL take 11 of the 16 bytes.
    char path[16];
    std::snprintf(path, sizeof path, "\\\\.\\COM%u", static_cast<unsigned>(port));
    if (!qm384::com_open(path, baud_rate))
        return 0;
    // A port that refuses the caller's time-outs is not left held.
    if (!qm384::com_set_read_timeout(timeout_ms) || !qm384::com_set_write_timeout(timeout_ms)) {
        qm384::com_release();
        return 0;
    }
    return 1;
}

extern "C" QM384_API int QM384_CALL QM384_Close(void) {
    return qm384::com_close();
}
