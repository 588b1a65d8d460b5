#include "bench/suite/tool_run.h"

#include "bench/suite/live_children.h"
#include "bench/support/clock.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace bench {

ToolRun run_to_end(const std::vector<std::string> &argv, const std::string &stdout_path,
                   const std::string &stderr_path) {
    // posix_spawn wants mutable char pointers; they point into these copies, which must stay
    // unchanged until the spawn.
    std::vector<std::string> args = argv;
    std::vector<char *> pointers;
    for (std::string &a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Appended, where stdout is truncated, so runs sharing a stderr file keep each other's
    // messages.
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::int64_t start = monotonic_ns();
    pid_t pid;
    const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    track_child(pid);
    int status = 0;
    rusage usage = {};
    // Unlike RUSAGE_CHILDREN, this counts no earlier children.
    wait4(pid, &status, 0, &usage);
    untrack_child(pid);
    ToolRun r;
    r.wall_ms = static_cast<double>(monotonic_ns() - start) / 1e6;
    // Death by signal 9 gives 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto ms = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    r.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    // Linux reports ru_maxrss in KiB: 51200 becomes 50 MiB.
    r.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return r;
}

} // namespace bench
