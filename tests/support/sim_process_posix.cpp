#include "tests/support/sim_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace support {
namespace {

// Reads one line from fd, waiting at most the given time: the simulator
// prints its device once it serves.
std::string read_line(int fd, int timeout_ms) {
    std::string line;
    char c;
    while (true) {
        pollfd p = {fd, POLLIN, 0};
        // The timeout applies to each byte; end of file, as from a simulator that refused its
        // options, throws as well.
        if (poll(&p, 1, timeout_ms) <= 0 || read(fd, &c, 1) != 1)
            throw std::runtime_error("qm384-sim did not say which device it serves");
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace

std::string native_path(const std::string &unix_path) {
    return unix_path;
}

SimProcess::SimProcess(const std::vector<std::string> &options, std::uint8_t port) {
    char tmpl[] = "/tmp/qm384-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("no temporary directory");
    dir = tmpl;

    std::vector<std::string> args = {QM384_SIM_PATH, "--lifeline", "--log",
                                     dir + "/log",   "--stats",    dir + "/stats"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Were the child to keep this write end, closing the lifeline here would not end its standard
    // input.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    lifeline = in[1];
    // posix_spawn returns its error instead of setting errno, and child has no usable value then.
    if (spawned != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start qm384-sim");
    }
    pid = child;
    try {
        device_path = read_line(out[0], 10000);
    } catch (...) {
        close(out[0]);
        // A constructor that throws gets no destructor call, so the child must be ended here.
        stop();
        throw;
    }
    close(out[0]);
    const std::string variable = "QM384_COM" + std::to_string(port);
    // Set in this process, where the driver runs; the 1 replaces the device left by an earlier
    // simulator on the same port.
    setenv(variable.c_str(), device_path.c_str(), 1);
}

void SimProcess::stop() {
    if (lifeline >= 0) {
        close(lifeline);
        lifeline = -1;
    }
    if (pid > 0) {
        // The lifeline ends it; a simulator that does not go is ended.
        int status;
        // Polls every 10 ms, so 500 rounds are about five seconds. SIGKILL is then sent once, and
        // the loop goes on until the child is reaped.
        for (int waited = 0; waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == 0; ++waited) {
            if (waited == 500)
                kill(static_cast<pid_t>(pid), SIGKILL);
            usleep(10000);
        }
        // Together with lifeline = -1 this lets stop() run again from the destructor without
        // effect.
        pid = -1;
    }
}

} // namespace support
