#include "service/system/notify.h"

#include <systemd/sd-daemon.h>

#include <cstdint>

namespace qm384::service::system {

ServiceNotifier::ServiceNotifier() {
    // The environment stays as it is: systemd's WATCHDOG_PID names this process, so a
    // worker started from it finds no watchdog of its own.
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0)
        watchdog_interval_ = std::chrono::microseconds(usec / 2);
}

void ServiceNotifier::ready() const {
    sd_notify(0, "READY=1");
}

void ServiceNotifier::status(const std::string &text) const {
    sd_notifyf(0, "STATUS=%s", text.c_str());
}

void ServiceNotifier::stopping() const {
    sd_notify(0, "STOPPING=1");
}

void ServiceNotifier::watchdog() const {
    sd_notify(0, "WATCHDOG=1");
}

} // namespace qm384::service::system
