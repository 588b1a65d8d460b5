#include "sim/wakeups.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace qm384::sim {
namespace {

int wake_pipe[2] = {-1, -1};
volatile std::sig_atomic_t stop_signal_seen = 0;
volatile std::sig_atomic_t child_seen = 0;

extern "C" void on_signal(int s) {
    if (s == SIGCHLD)
        child_seen = 1;
    else
        stop_signal_seen = s;
    // The flag is set before the write, so whoever the pipe wakes finds it. errno is restored
    // because the interrupted code may be about to read it. A full pipe loses nothing: it is
    // readable already.
    const int saved = errno;
    const char x = 0;
    [[maybe_unused]] const ssize_t n = write(wake_pipe[1], &x, 1);
    errno = saved;
}

void drain(int fd) {
    char buffer[64];
    // Ends because the pipe is non-blocking: once empty, read fails with EAGAIN.
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

std::int64_t monotonic_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool Wakeups::install(bool lifeline, std::string &error) {
    lifeline_ = lifeline;
    if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("pipe2: ") + std::strerror(errno);
        return false;
    }
    struct sigaction a;
    std::memset(&a, 0, sizeof a);
    a.sa_handler = on_signal;
    sigemptyset(&a.sa_mask);
    a.sa_flags = SA_NOCLDSTOP; // no SA_RESTART: sleeps end early and look at the flags
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaction(s, &a, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// A stop goes before the lifeline and the lifeline before a child. Each is cleared or marked as
// told when returned; signals of one kind that arrive between two calls count as one.
std::optional<Wake> Wakeups::take() {
    if (stop_signal_seen != 0) {
        signal_ = stop_signal_seen;
        stop_signal_seen = 0;
        return Wake::stop;
    }
    if (lifeline_end_ && !lifeline_told_) {
        lifeline_told_ = true;
        return Wake::lifeline_ended;
    }
    if (child_seen != 0) {
        child_seen = 0;
        return Wake::child;
    }
    return std::nullopt;
}

// Leaves out a child's end, so a reply under way is finished before that is reported.
bool Wakeups::interrupted() const {
    return stop_signal_seen != 0 || (lifeline_end_ && !lifeline_told_);
}

// True only when fd itself has something to show. A timeout, a signal or standard input gives
// false. A negative deadline waits without limit.
bool Wakeups::wait(int fd, short events, std::int64_t deadline_ns) {
    pollfd p[3];
    nfds_t n = 0;
    p[n++] = {wake_pipe[0], POLLIN, 0};
    const bool watch_stdin = lifeline_ && !lifeline_end_;
    if (watch_stdin)
        p[n++] = {STDIN_FILENO, POLLIN, 0};
    const nfds_t own = n;
    if (fd >= 0)
        p[n++] = {fd, events, 0};
    int timeout = -1;
    if (deadline_ns >= 0) {
        const std::int64_t left = deadline_ns - monotonic_ns();
        // Rounded up, since poll counts whole milliseconds: with 1 ns left, rounding down would
        // give 0 and make the caller spin until the deadline.
        timeout = left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
    }
    if (poll(p, n, timeout) <= 0)
        return false;
    if (p[0].revents)
        drain(wake_pipe[0]);
    if (watch_stdin && p[1].revents) {
        char buffer[256];
        // What arrives on the lifeline is read and dropped; only end of file or a lasting error
        // ends it.
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            lifeline_end_ = true;
    }
    return fd >= 0 && p[own].revents != 0;
}

bool Wakeups::sleep_until(std::int64_t deadline_ns) {
    constexpr std::int64_t ms = 1000000;
    for (;;) {
        if (interrupted())
            return false;
        const std::int64_t left = deadline_ns - monotonic_ns();
        if (left <= 0)
            return true;
        if (left > 2 * ms) {
            // Long waits in poll, to notice signals and the lifeline; the last
            // stretch on the exact clock.
            wait(-1, 0, deadline_ns - ms);
            continue;
        }
        // An absolute time needs no recalculation after an early end by a signal. A signal that
        // slips in just before this sleep is noticed at most about 2 ms late.
        const timespec t = {static_cast<time_t>(deadline_ns / 1000000000),
                            static_cast<long>(deadline_ns % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
    }
}

} // namespace qm384::sim
