#include "bench/suite/process.h"

#include "bench/suite/live_children.h"
#include "bench/support/clock.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace bench {
namespace {

constexpr int grace_ms = 2000;

std::vector<std::string> environment_with(const Launch &launch) {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        // The "=" is part of the comparison: an override of HOME drops "HOME=/root" but keeps
        // "HOMEPAGE=x".
        for (const auto &[name, value] : launch.env)
            replaced |= std::strncmp(*e, (name + "=").c_str(), name.size() + 1) == 0;
        if (!replaced)
            env.emplace_back(*e);
    }
    for (const auto &[name, value] : launch.env)
        env.push_back(name + "=" + value);
    return env;
}

// The pointers borrow the strings' own storage, so strings must outlive the result and stay
// unchanged. The closing null is the end mark that posix_spawnp needs.
std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
int decode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

Process::Process(const Launch &launch) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of other children, where a stray write end would hold back
    // the end of file. The copies made by dup2 do not carry the flag, so the child keeps its own
    // streams.
    if ((launch.pipe_stdin && pipe2(in, O_CLOEXEC) != 0) ||
        (launch.pipe_stdout && pipe2(out, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (launch.pipe_stdin)
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (launch.pipe_stdout)
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const char *err = launch.stderr_path.empty() ? "/dev/null" : launch.stderr_path.c_str();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> args = launch.argv;
    std::vector<std::string> env = environment_with(launch);
    // args and env are named because the pointer arrays refer into them; the arrays themselves
    // last until the call returns.
    const int r = posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, pointers(args).data(),
                               pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    if (r == 0)
        track_child(pid_);
    if (launch.pipe_stdin) {
        close(in[0]);
        stdin_ = in[1];
    }
    if (launch.pipe_stdout) {
        // While the suite held this write end too, read_line could not see the end of the output
        // when the program exits.
        close(out[1]);
        stdout_ = out[0];
    }
    if (r != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(r));
}

Process::~Process() {
    close_stdin();
    int status;
    // Closing stdin gets 500 ms to work, SIGTERM another 2000 ms, and after SIGKILL the wait has
    // no limit. For a program already reaped wait_for returns true at once, so no signal goes to
    // its old pid.
    if (!wait_for(grace_ms / 4, status)) {
        kill(pid_, SIGTERM);
        if (!wait_for(grace_ms, status)) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    if (stdout_ >= 0)
        close(stdout_);
}

std::string Process::read_line(int timeout_ms) {
    // One deadline for the whole line: a program that sends its bytes slowly does not extend it. A
    // part of a line read by then is dropped.
    const std::int64_t deadline = monotonic_ns() + std::int64_t{timeout_ms} * 1000000;
    std::string line;
    for (;;) {
        const std::int64_t left_ms = (deadline - monotonic_ns()) / 1000000;
        pollfd p = {stdout_, POLLIN, 0};
        if (left_ms <= 0 || poll(&p, 1, static_cast<int>(left_ms)) <= 0)
            return "";
        char c;
        // One byte at a time, so that nothing after the newline is taken from the pipe and lost to
        // the next call.
        if (read(stdout_, &c, 1) != 1)
            return "";
        if (c == '\n')
            return line;
        line += c;
    }
}

void Process::close_stdin() {
    if (stdin_ >= 0)
        close(stdin_);
    // Makes a second call do nothing, as when the destructor follows an explicit close.
    stdin_ = -1;
}

int Process::wait() {
    if (!ended_) {
        int status = 0;
        // A signal handler may interrupt the wait before the program has ended; only then is it
        // tried again.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = decode(status);
        ended_ = true;
        untrack_child(pid_);
    }
    return status_;
}

bool Process::wait_for(int timeout_ms, int &status) {
    const std::int64_t deadline = monotonic_ns() + std::int64_t{timeout_ms} * 1000000;
    while (!ended_) {
        int raw = 0;
        // WNOHANG returns 0 while the program runs. The test comes before the deadline, so a
        // time-out of 0 still looks once; status is written only when the result is true.
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            status_ = decode(raw);
            ended_ = true;
            untrack_child(pid_);
            break;
        }
        if (monotonic_ns() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    status = status_;
    return true;
}

} // namespace bench
