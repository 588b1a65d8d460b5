#include "acquisition/stop_signal.h"

#include <csignal>

namespace qm384::acquisition {
namespace {

std::atomic<bool> stop_requested{false};

extern "C" void on_stop_signal(int) {
    stop_requested.store(true);
}

} // namespace

std::atomic<bool> &stop_on_signals() {
    static const bool installed = [] {
        struct sigaction action = {};
        action.sa_handler = on_stop_signal;
        // No SA_RESTART: a sleep or a wait ends at once. The handler goes after the
        // first signal, so a second Ctrl-C ends the program.
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        return true;
    }();
    (void)installed;
    return stop_requested;
}

void ignore_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace qm384::acquisition
