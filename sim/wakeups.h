// What may interrupt the simulator: SIGTERM, SIGINT and SIGHUP, the end of a
// command it runs (SIGCHLD), and the end of standard input under --lifeline.
// Signals wake poll through a pipe; waits are on the monotonic clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm384::sim {

std::int64_t monotonic_ns();

enum class Wake { stop, lifeline_ended, child };

class Wakeups {
  public:
    // Installs the signal handlers (once per process).
    bool install(bool lifeline, std::string &error);

    // The next event that has happened, each reported once; nothing when none is pending.
    std::optional<Wake> take();
    // The signal behind the last Wake::stop.
    int stop_signal() const { return signal_; }

    // Waits until fd is ready for events (fd -1: none), until deadline_ns (-1: no
    // limit), or until an event happens. True when fd is ready.
    bool wait(int fd, short events, std::int64_t deadline_ns);

    // Sleeps until deadline_ns on an absolute schedule. False as soon as a stop
    // signal or the end of the lifeline interrupts it.
    bool sleep_until(std::int64_t deadline_ns);

    // A stop signal or the end of the lifeline has happened and not yet been taken.
    bool interrupted() const;

  private:
    bool lifeline_ = false;     // standard input is watched
    bool lifeline_end_ = false; // it reached its end
    bool lifeline_told_ = false;
    int signal_ = 0;
};

} // namespace qm384::sim
