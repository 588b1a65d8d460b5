#include "sim/command.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace qm384::sim {

pid_t start_command(const std::vector<std::string> &argv, int port, const std::string &device,
                    std::string &error) {
    const std::string name = "QM384_COM" + std::to_string(port);
    if (setenv(name.c_str(), device.c_str(), 1) != 0) {
        error = std::string("setenv: ") + std::strerror(errno);
        return -1;
    }
    // The pointers borrow the strings of argv, which must not be empty: args[0] names the program,
    // looked up in PATH when it has no slash.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // The command starts with default signal dispositions, not the simulator's ignored SIGPIPE.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (r != 0) {
        error = "cannot run " + argv[0] + ": " + std::strerror(r);
        return -1;
    }
    return pid;
}

// With WNOHANG, r is 0 while the command runs, which gives -1. The status comes only once, since
// reaping removes the child; an end by signal 9 gives 137.
int reap_command(pid_t pid) {
    int status = 0;
    pid_t r;
    do
        r = waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r != pid)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace qm384::sim
