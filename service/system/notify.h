// What the service manager hears from qm384 serve (systemd's sd_notify(3)): READY once
// it serves, the converters' state, the watchdog's pings, STOPPING at the end. Without a
// manager listening (no NOTIFY_SOCKET), or in a build without libsystemd, each call does
// nothing.
#pragma once

#include <chrono>
#include <string>

namespace qm384::service::system {

class ServiceNotifier {
  public:
    // Reads the watchdog's period from the environment; made before any thread starts.
    ServiceNotifier();

    void ready() const;
    // A line that `systemctl status` shows, such as "bench-a connected, com4 waiting".
    void status(const std::string &text) const;
    void stopping() const;

    // How often watchdog() must be called: half the manager's period; zero when no
    // watchdog is kept for this process.
    std::chrono::microseconds watchdog_interval() const { return watchdog_interval_; }
    void watchdog() const;

  private:
    std::chrono::microseconds watchdog_interval_{0};
};

} // namespace qm384::service::system
