// The platform layer: the few Win32 serial calls the serial link needs, with
// their Win32 arguments. kernel32 serves them on Windows, termios elsewhere;
// CMake links exactly one implementation (or a test's recording fake).
#pragma once

#include "comm_types.h"

namespace qm384::platform {

HANDLE CreateFileA(const char *name, DWORD access, DWORD share_mode, void *security,
                   DWORD disposition, DWORD flags, HANDLE template_file);
BOOL GetCommState(HANDLE port, DCB *dcb);
BOOL SetCommState(HANDLE port, DCB *dcb);
BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS *timeouts);
BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS *timeouts);
BOOL SetupComm(HANDLE port, DWORD in_queue, DWORD out_queue);
BOOL PurgeComm(HANDLE port, DWORD flags);
BOOL ReadFile(HANDLE port, void *buffer, DWORD n, DWORD *done, void *overlapped);
BOOL WriteFile(HANDLE port, const void *buffer, DWORD n, DWORD *done, void *overlapped);
BOOL CloseHandle(HANDLE port);

// Right after a call on port has failed: whether it failed because the device
// behind the port has gone (unplugged), so that no settings can be handed
// back to it and none need be.
bool device_gone(HANDLE port);

// Keeps the error code of a failing call (errno, GetLastError) for the
// caller while a half-opened port is released.
class KeepLastError {
  public:
    KeepLastError();
    ~KeepLastError();
    KeepLastError(const KeepLastError &) = delete;
    KeepLastError &operator=(const KeepLastError &) = delete;

  private:
    unsigned long kept;
};

} // namespace qm384::platform
