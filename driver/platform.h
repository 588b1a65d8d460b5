// The platform layer: the few Win32 serial calls the serial link makes, with their Win32
// arguments. kernel32 serves them on Windows, termios elsewhere; CMake links exactly one
// implementation (or a test's recording fake). Each entry says what the serial link passes and
// what it relies on: an implementation serves exactly that.
//
// One port at a time: the serial link opens a port only while it holds none, and every other
// call gets the handle of the port it holds. Calls never overlap: a program may call the exports
// from several threads at once, but each export holds OneCallAtATime for its whole run. A call
// that fails leaves the platform's error code (errno, GetLastError) as the failing step set it; the
// serial link never reads it itself.
#pragma once

#include "comm_types.h"

#include <cstddef>
#include <cstdint>

namespace qm384::platform {

// name from ports::device_name (ports/device_name.h) on the real system; access GENERIC_READ |
// GENERIC_WRITE; share_mode 0 (no other opener, in this process or another, while the handle is
// open); security null; disposition OPEN_EXISTING; flags 0 (synchronous transfers); template_file
// null. The handle of the open port, or INVALID_HANDLE_VALUE.
HANDLE CreateFileA(const char *name, DWORD access, DWORD share_mode, void *security,
                   DWORD disposition, DWORD flags, HANDLE template_file);

// Nonzero with the port's line settings in dcb: the record that SetCommState later gets, either
// changed in BaudRate, ByteSize, Parity, StopBits, fBinary, fDtrControl and fRtsControl, or as
// it came (to hand the port's own line back).
BOOL GetCommState(HANDLE port, DCB *dcb);
// dcb as GetCommState filled it for this port, perhaps changed as above. Nonzero when the line
// runs so; a failure right after the device has gone shows in device_gone.
BOOL SetCommState(HANDLE port, DCB *dcb);

// Nonzero with the port's time-outs, which are handed back whole on close.
BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS *timeouts);
// The time-outs that every later ReadFile and WriteFile keep. The serial link sets both
// multipliers to 0; each constant, and ReadIntervalTimeout, is either the caller's time-out in
// milliseconds (0: no limit) or the port's own values as GetCommTimeouts gave them.
BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS *timeouts);

// 512 and 512 bytes.
BOOL SetupComm(HANDLE port, DWORD in_queue, DWORD out_queue);
// PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR: afterwards both queues are empty.
BOOL PurgeComm(HANDLE port, DWORD flags);

// overlapped null. Nonzero with *done bytes in buffer once n bytes have come, or fewer (perhaps
// none) when a read time-out ran out first: a late byte stays queued for the next read. Zero
// for a failure, such as the device hanging up.
BOOL ReadFile(HANDLE port, void *buffer, DWORD n, DWORD *done, void *overlapped);
// overlapped null. Nonzero with *done bytes taken: all n, or fewer when the write time-out ran
// out first.
BOOL WriteFile(HANDLE port, const void *buffer, DWORD n, DWORD *done, void *overlapped);

// Nonzero when the port is closed. After a failure the serial link may try the hand-back and the
// close again on the same handle; after a failed open it drops the handle either way.
BOOL CloseHandle(HANDLE port);

// Right after a call on port has failed: whether it failed because the device behind the port
// has gone (unplugged), so that no settings can be handed back to it and none need be.
bool device_gone(HANDLE port);

// Holds the library's one lock while it lives, so that exports called from several threads run
// one after another, each whole: a read never sees the time-outs of a port being closed, and a
// reply goes to the call that asked for it. The lock is static (ready before the first call,
// nothing allocated), cannot fail, is not recursive, and leaves the error code as it was.
class OneCallAtATime {
  public:
    OneCallAtATime();
    ~OneCallAtATime();
    OneCallAtATime(const OneCallAtATime &) = delete;
    OneCallAtATime &operator=(const OneCallAtATime &) = delete;
};

// Keeps the error code of a failing call (errno, GetLastError) for the caller while a
// half-opened port is released.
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
