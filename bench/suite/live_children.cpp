#include "bench/suite/live_children.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace bench {
namespace {

// A fixed table, since the handler may neither allocate nor lock; 0 marks a free slot.
std::atomic<pid_t> children[1024]; // the open rows start some hundreds

void end_children(int signal) {
    for (auto &child : children) {
        const pid_t pid = child.load();
        if (pid > 0)
            kill(pid, SIGTERM);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void end_children_on_signals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, end_children);
}

void track_child(pid_t pid) {
    for (auto &child : children) {
        pid_t free = 0;
        if (child.compare_exchange_strong(free, pid))
            return;
    }
}

void untrack_child(pid_t pid) {
    for (auto &child : children) {
        pid_t mine = pid;
        if (child.compare_exchange_strong(mine, 0))
            return;
    }
}

} // namespace bench
