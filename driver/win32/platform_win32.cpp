// The platform layer on Windows: kernel32 itself, given exactly the
// arguments the serial link chose.
#include "driver/platform.h"

namespace qm384::platform {

HANDLE CreateFileA(const char *name, DWORD access, DWORD share_mode, void *security,
                   DWORD disposition, DWORD flags, HANDLE template_file) {
    return ::CreateFileA(name, access, share_mode, static_cast<SECURITY_ATTRIBUTES *>(security),
                         disposition, flags, template_file);
}

BOOL GetCommState(HANDLE port, DCB *dcb) {
    return ::GetCommState(port, dcb);
}

BOOL SetCommState(HANDLE port, DCB *dcb) {
    // A refusal leaves its reason in the last error, which device_gone reads afterwards; a call
    // added here could overwrite it.
    return ::SetCommState(port, dcb);
}

BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS *timeouts) {
    return ::GetCommTimeouts(port, timeouts);
}

BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS *timeouts) {
    return ::SetCommTimeouts(port, timeouts);
}

BOOL SetupComm(HANDLE port, DWORD in_queue, DWORD out_queue) {
    // The leading :: reaches kernel32's function; the bare name would find this wrapper again and
    // recurse without end.
    return ::SetupComm(port, in_queue, out_queue);
}

BOOL PurgeComm(HANDLE port, DWORD flags) {
    return ::PurgeComm(port, flags);
}

BOOL ReadFile(HANDLE port, void *buffer, DWORD n, DWORD *done, void *overlapped) {
    // TRUE can come with *done below n when the port's timeouts run out, so com_read compares the
    // count too.
    return ::ReadFile(port, buffer, n, done, static_cast<OVERLAPPED *>(overlapped));
}

BOOL WriteFile(HANDLE port, const void *buffer, DWORD n, DWORD *done, void *overlapped) {
    return ::WriteFile(port, buffer, n, done, static_cast<OVERLAPPED *>(overlapped));
}

BOOL CloseHandle(HANDLE port) {
    return ::CloseHandle(port);
}

// Made before clean-up calls such as those in fail_open, it holds the earlier failure's code until
// the destructor puts it back over theirs.
KeepLastError::KeepLastError() : kept(::GetLastError()) {}

KeepLastError::~KeepLastError() {
    ::SetLastError(kept);
}

} // namespace qm384::platform
