#include "tests/driver/fake_platform.h"

#include "driver/platform.h"
#include "ports/device_name.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fake {
namespace {

Platform the_platform;
int port_record; // its address is the handle of the open port
std::vector<int> occurrences_seen;
// How many OneCallAtATime are alive: every call must come from inside one
// export, and the real lock is not recursive.
int locks_held;

qm384::HANDLE open_handle() {
    return &port_record;
}

std::string hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

std::string handle_name(qm384::HANDLE h) {
    return h == open_handle() ? "port" : "other";
}

// The one-bit flags of the DCB's flags word in their order, fBinary first, as
// digits: fBinary fParity fOutxCtsFlow fOutxDsrFlow fDsrSensitivity
// fTXContinueOnXoff fOutX fInX fErrorChar fNull fAbortOnError.
std::string one_bit_flags(const qm384::DCB &d) {
    const unsigned flags[] = {
        d.fBinary,           d.fParity, d.fOutxCtsFlow, d.fOutxDsrFlow, d.fDsrSensitivity,
        d.fTXContinueOnXoff, d.fOutX,   d.fInX,         d.fErrorChar,   d.fNull,
        d.fAbortOnError};
    std::string digits;
    for (unsigned flag : flags)
        digits += flag ? '1' : '0';
    return digits;
}

// Logs the call and tells whether it is the one that must fail.
bool call(const std::string &name, const std::string &args) {
    Platform &p = the_platform;
    p.calls.push_back(name + "(" + args + ")" +
                      (locks_held == 1 ? "" : " under " + std::to_string(locks_held) + " locks"));
    int seen = 0;
    for (const std::string &c : p.calls)
        seen += c.compare(0, name.size() + 1, name + "(") == 0;
    if (name == p.failing_call && seen == p.failing_occurrence) {
        errno = p.failing_errno;
#ifdef _WIN32
        ::SetLastError(static_cast<DWORD>(p.failing_errno));
#endif
        return false;
    }
    errno = 0; // a call that succeeds may change errno all the same
    return true;
}

} // namespace

Platform &platform() {
    return the_platform;
}

Platform &reset() {
    the_platform = Platform{};
    qm384::DCB &dcb = the_platform.port_dcb;
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 9600;
    // Every bit of the flags word set.
    dcb.fBinary = dcb.fParity = dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fDsrSensitivity = 1;
    dcb.fTXContinueOnXoff = dcb.fOutX = dcb.fInX = dcb.fErrorChar = dcb.fNull = 1;
    dcb.fAbortOnError = 1;
    dcb.fDtrControl = 3;
    dcb.fRtsControl = 3;
    dcb.fDummy2 = 0x1FFFF;
    dcb.XonLim = 11;
    dcb.XoffLim = 22;
    dcb.ByteSize = 7;
    dcb.Parity = 2;
    dcb.StopBits = 2;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = '?';
    dcb.EofChar = 0x1A;
    dcb.EvtChar = '!';
    the_platform.port_timeouts = {10, 20, 30, 40, 50};
    return the_platform;
}

void fail(const std::string &name, int occurrence, int error) {
    the_platform.failing_call = name;
    the_platform.failing_occurrence = occurrence;
    the_platform.failing_errno = error;
}

std::string describe(const qm384::DCB &d) {
    char text[200];
    std::snprintf(
        text, sizeof text,
        "%u %u%c%u flags=%s dtr=%u rts=%u rest=%s xon=%u/%u chars=%02x %02x %02x %02x %02x",
        static_cast<unsigned>(d.BaudRate), d.ByteSize, "NOEMS"[d.Parity % 5], d.StopBits,
        one_bit_flags(d).c_str(), static_cast<unsigned>(d.fDtrControl),
        static_cast<unsigned>(d.fRtsControl), hex(d.fDummy2).c_str(), d.XonLim, d.XoffLim,
        d.XonChar & 0xFF, d.XoffChar & 0xFF, d.ErrorChar & 0xFF, d.EofChar & 0xFF,
        d.EvtChar & 0xFF);
    return text;
}

std::string describe(const qm384::COMMTIMEOUTS &t) {
    char text[80];
    std::snprintf(text, sizeof text, "%u %u %u %u %u", static_cast<unsigned>(t.ReadIntervalTimeout),
                  static_cast<unsigned>(t.ReadTotalTimeoutMultiplier),
                  static_cast<unsigned>(t.ReadTotalTimeoutConstant),
                  static_cast<unsigned>(t.WriteTotalTimeoutMultiplier),
                  static_cast<unsigned>(t.WriteTotalTimeoutConstant));
    return text;
}

} // namespace fake

#ifndef _WIN32
namespace qm384::ports {

// Named as on Windows, so that the log reads the same on every platform; on
// Windows the library's own naming serves.
const char *device_name(const char *, std::uint8_t port, char *buffer, std::size_t size) {
    std::snprintf(buffer, size, "\\\\.\\COM%u", static_cast<unsigned>(port));
    return buffer;
}

} // namespace qm384::ports
#endif

namespace qm384::platform {

using fake::call;
using fake::handle_name;
using fake::hex;

HANDLE CreateFileA(const char *name, DWORD access, DWORD share_mode, void *security,
                   DWORD disposition, DWORD flags, HANDLE template_file) {
    const std::string args = std::string(name) + ", " + hex(access) + ", " +
                             std::to_string(share_mode) + ", " + (security ? "security" : "null") +
                             ", " + std::to_string(disposition) + ", " + std::to_string(flags) +
                             ", " + (template_file ? "template" : "null");
    return call("CreateFileA", args) ? fake::open_handle() : INVALID_HANDLE_VALUE;
}

BOOL GetCommState(HANDLE port, DCB *dcb) {
    if (!call("GetCommState", handle_name(port)))
        return 0;
    *dcb = fake::platform().port_dcb;
    return 1;
}

BOOL SetCommState(HANDLE port, DCB *dcb) {
    return call("SetCommState", handle_name(port) + ", " + fake::describe(*dcb));
}

BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS *timeouts) {
    if (!call("GetCommTimeouts", handle_name(port)))
        return 0;
    *timeouts = fake::platform().port_timeouts;
    return 1;
}

BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS *timeouts) {
    return call("SetCommTimeouts", handle_name(port) + ", " + fake::describe(*timeouts));
}

BOOL SetupComm(HANDLE port, DWORD in_queue, DWORD out_queue) {
    return call("SetupComm", handle_name(port) + ", " + std::to_string(in_queue) + ", " +
                                 std::to_string(out_queue));
}

BOOL PurgeComm(HANDLE port, DWORD flags) {
    return call("PurgeComm", handle_name(port) + ", " + hex(flags));
}

BOOL ReadFile(HANDLE port, void *buffer, DWORD n, DWORD *done, void *overlapped) {
    *done = 0;
    if (!call("ReadFile", handle_name(port) + ", " + std::to_string(n) +
                              (overlapped ? ", overlapped" : ", null")))
        return 0;
    auto &replies = fake::platform().replies;
    if (replies.empty())
        return 1; // nothing came within the time-out
    std::vector<std::uint8_t> chunk = std::move(replies.front());
    replies.pop_front();
    *done = static_cast<DWORD>(chunk.size() < n ? chunk.size() : n);
    if (*done > 0)
        std::memcpy(buffer, chunk.data(), *done);
    return 1;
}

BOOL WriteFile(HANDLE port, const void *buffer, DWORD n, DWORD *done, void *overlapped) {
    *done = 0;
    const std::string bytes(static_cast<const char *>(buffer), n);
    if (!call("WriteFile",
              handle_name(port) + ", \"" + bytes + "\"" + (overlapped ? ", overlapped" : ", null")))
        return 0;
    *done = n;
    return 1;
}

BOOL CloseHandle(HANDLE port) {
    return call("CloseHandle", handle_name(port));
}

#ifndef _WIN32
// The fake's device has gone when its failing call said EIO, as a hung-up
// terminal does. On Windows the library's own reading of the last error serves.
bool device_gone(HANDLE) {
    return errno == EIO;
}
#endif

// The fake runs in one thread; its lock only counts, for the log.
OneCallAtATime::OneCallAtATime() {
    ++fake::locks_held;
}
OneCallAtATime::~OneCallAtATime() {
    --fake::locks_held;
}

KeepLastError::KeepLastError() : kept(static_cast<unsigned long>(errno)) {}
KeepLastError::~KeepLastError() {
    errno = static_cast<int>(kept);
}

} // namespace qm384::platform
