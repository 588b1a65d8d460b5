#include "driver/serial_link.h"

#include "driver/platform.h"

namespace qm384 {
namespace {

constexpr DWORD queue_size = 512;
constexpr DWORD open_timeout_ms = 1000;

struct PortState {
    HANDLE com_handle;
    DCB com_dcb;
    COMMTIMEOUTS com_timeouts;
    DCB com_saved_dcb;
    COMMTIMEOUTS com_saved_timeouts;
};

PortState port; // zero-filled at load: no port held

bool port_held() {
    return port.com_handle != nullptr && port.com_handle != INVALID_HANDLE_VALUE;
}

// 8N1, bytes untouched, DTR off and RTS on; flow control and the special
// characters stay as the port had them.
void set_line(DCB &dcb, DWORD baud_rate) {
    dcb.BaudRate = baud_rate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
}

// Gives back what a failed open changed, from the saved records when they
// were taken, and closes the handle; no port is held afterwards. Returns the
// failed open's result, 0.
int fail_open(bool settings_saved) {
    platform::KeepLastError keep;
    if (settings_saved) {
        platform::SetCommState(port.com_handle, &port.com_saved_dcb);
        platform::SetCommTimeouts(port.com_handle, &port.com_saved_timeouts);
    }
    platform::CloseHandle(port.com_handle);
    port.com_handle = INVALID_HANDLE_VALUE;
    return 0;
}

// A device that has gone takes no settings and needs none; any other refusal
// keeps the port for another try.
bool hand_back_settings() {
    if (!platform::SetCommState(port.com_handle, &port.com_saved_dcb))
        return platform::device_gone(port.com_handle);
    if (!platform::SetCommTimeouts(port.com_handle, &port.com_saved_timeouts))
        return platform::device_gone(port.com_handle);
    return true;
}

int apply_timeouts() {
    return platform::SetCommTimeouts(port.com_handle, &port.com_timeouts) ? 1 : 0;
}

} // namespace

int com_open(const char *path, DWORD baud_rate) {
    if (port_held() && !com_close())
        return 0;

    port.com_handle = platform::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
    if (!port_held())
        return 0;

    if (!platform::GetCommState(port.com_handle, &port.com_dcb))
        return fail_open(false);
    if (!platform::GetCommTimeouts(port.com_handle, &port.com_timeouts))
        return fail_open(false);
    port.com_saved_dcb = port.com_dcb;
    port.com_saved_timeouts = port.com_timeouts;

    set_line(port.com_dcb, baud_rate);
    if (!platform::SetCommState(port.com_handle, &port.com_dcb))
        return fail_open(true);
    if (!platform::SetupComm(port.com_handle, queue_size, queue_size))
        return fail_open(true);

    port.com_timeouts.ReadIntervalTimeout = open_timeout_ms;
    port.com_timeouts.ReadTotalTimeoutMultiplier = 0;
    port.com_timeouts.ReadTotalTimeoutConstant = open_timeout_ms;
    port.com_timeouts.WriteTotalTimeoutMultiplier = 0;
    port.com_timeouts.WriteTotalTimeoutConstant = open_timeout_ms;
    if (!apply_timeouts())
        return fail_open(true);

    if (!com_purge())
        return fail_open(true);
    return 1;
}

int com_release() {
    if (!port_held())
        return 0;
    fail_open(true);
    return 1;
}

int com_close() {
    if (!port_held() || !hand_back_settings())
        return 0;
    if (!platform::CloseHandle(port.com_handle))
        return 0;
    port.com_handle = INVALID_HANDLE_VALUE;
    return 1;
}

int com_set_read_timeout(DWORD timeout_ms) {
    port.com_timeouts.ReadIntervalTimeout = timeout_ms;
    port.com_timeouts.ReadTotalTimeoutConstant = timeout_ms;
    return apply_timeouts();
}

int com_set_write_timeout(DWORD timeout_ms) {
    port.com_timeouts.WriteTotalTimeoutConstant = timeout_ms;
    return apply_timeouts();
}

int com_purge() {
    constexpr DWORD all = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
    return platform::PurgeComm(port.com_handle, all) ? 1 : 0;
}

int com_read(void *buffer, DWORD n) {
    if (!port_held())
        return 0;
    DWORD done = 0;
    return platform::ReadFile(port.com_handle, buffer, n, &done, nullptr) && done == n ? 1 : 0;
}

int com_write(const void *buffer, DWORD n) {
    if (!port_held())
        return 0;
    DWORD done = 0;
    return platform::WriteFile(port.com_handle, buffer, n, &done, nullptr) && done == n ? 1 : 0;
}

} // namespace qm384
