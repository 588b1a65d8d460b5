// ReadFile and WriteFile on POSIX, with the Win32 meaning of the COMMTIMEOUTS
// the serial link sets: a total limit of multiplier x n + constant, a limit on
// the gap between two received bytes after the first, zero for no limit.
// Waiting is in ppoll on the monotonic clock; a hang-up ends a transfer at
// once as a failure.
#include "driver/platform.h"
#include "driver/posix/posix_port.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace qm384::platform {
namespace {

using Nanos = std::int64_t;
constexpr Nanos no_limit = INT64_MAX;
constexpr Nanos nanos_per_ms = 1000000;

Nanos now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<Nanos>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

Nanos after_ms(Nanos start, std::uint64_t ms) {
    return ms == 0 ? no_limit : start + static_cast<Nanos>(ms) * nanos_per_ms;
}

// failed: ppoll itself failed, errno says why; hung_up: the device has gone (EIO).
enum class Wait { ready, timed_out, failed, hung_up };

// The kernel may end a wait up to a thousandth of its length late; a long
// wait stops short by that much and waits out the rest, which is short.
Nanos first_slice(Nanos left) {
    constexpr Nanos slack_matters = 50 * nanos_per_ms;
    return left > slack_matters ? left - left / 1000 : left;
}

// Waits for fd to be ready for events until deadline.
Wait wait_until(int fd, short events, Nanos deadline) {
    for (;;) {
        const Nanos left = deadline == no_limit ? -1 : deadline - now();
        if (deadline != no_limit && left <= 0)
            return Wait::timed_out;
        const Nanos slice = first_slice(left);
        timespec t = {static_cast<time_t>(slice / 1000000000),
                      static_cast<long>(slice % 1000000000)};
        pollfd p = {fd, events, 0};
        const int r = ppoll(&p, 1, left < 0 ? nullptr : &t, nullptr);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return Wait::failed;
        if (r > 0 && (p.revents & events))
            return Wait::ready;
        if (r > 0) {
            errno = EIO;
            return Wait::hung_up;
        }
    }
}

// How a read with these time-outs ends.
struct ReadLimits {
    Nanos total; // deadline for the whole read
    Nanos gap;   // longest gap between two bytes, or no_limit
};

ReadLimits read_limits(const COMMTIMEOUTS &t, DWORD n, Nanos start) {
    const std::uint64_t total =
        static_cast<std::uint64_t>(t.ReadTotalTimeoutMultiplier) * n + t.ReadTotalTimeoutConstant;
    const DWORD interval = t.ReadIntervalTimeout;
    const Nanos gap = interval == 0 ? no_limit : static_cast<Nanos>(interval) * nanos_per_ms;
    return {after_ms(start, total), gap};
}

} // namespace

BOOL ReadFile(HANDLE handle, void *buffer, DWORD n, DWORD *done, void *) {
    *done = 0;
    PosixPort *p = posix_port(handle);
    if (p == nullptr)
        return 0;
    const ReadLimits limits = read_limits(p->timeouts, n, now());
    unsigned char *bytes = static_cast<unsigned char *>(buffer);
    Nanos last_byte = 0;
    // Waiting comes first: a reply is seldom there before the wait, and a
    // wait on bytes that are there returns at once.
    while (*done < n) {
        Nanos deadline = limits.total;
        if (*done > 0 && limits.gap != no_limit && last_byte + limits.gap < deadline)
            deadline = last_byte + limits.gap;
        const Wait w = wait_until(p->fd, POLLIN, deadline);
        if (w == Wait::timed_out)
            return 1; // success with fewer bytes, as on Windows
        if (w != Wait::ready)
            return 0;
        const ssize_t r = read(p->fd, bytes + *done, n - *done);
        if (r > 0) {
            *done += static_cast<DWORD>(r);
            last_byte = now();
            continue;
        }
        if (r == 0) { // end of file: the other side has hung up
            errno = EIO;
            return 0;
        }
        if (errno != EINTR && errno != EAGAIN)
            return 0;
    }
    return 1;
}

BOOL WriteFile(HANDLE handle, const void *buffer, DWORD n, DWORD *done, void *) {
    *done = 0;
    PosixPort *p = posix_port(handle);
    if (p == nullptr)
        return 0;
    const COMMTIMEOUTS &t = p->timeouts;
    const Nanos deadline =
        after_ms(now(), static_cast<std::uint64_t>(t.WriteTotalTimeoutMultiplier) * n +
                            t.WriteTotalTimeoutConstant);
    const unsigned char *bytes = static_cast<const unsigned char *>(buffer);
    while (*done < n) {
        const ssize_t r = write(p->fd, bytes + *done, n - *done);
        if (r > 0) {
            *done += static_cast<DWORD>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN)
            return 0;
        const Wait w = wait_until(p->fd, POLLOUT, deadline);
        if (w == Wait::timed_out)
            return 1;
        if (w != Wait::ready)
            return 0;
    }
    return 1;
}

} // namespace qm384::platform
