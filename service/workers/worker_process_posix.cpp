// Workers outside Windows: posix_spawn of qm384-worker, beside this program, its stdin a socket
// pair (so that a write to a worker that has ended raises no SIGPIPE), its stdout a pipe. Its
// image is the one opened at the first start, reached through /proc/self/fd, so a package
// upgrade that replaces the file on disk leaves the workers the program the service began with.
// Every descriptor of the service but the worker's two pipe ends, stderr and the image stays out
// of the worker (close-on-exec, and closefrom in the child), so a worker never holds a socket or
// another worker's pipe.
#include "service/workers/worker_process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qm384::service::workers {
namespace {

// Where the image is in the child, before it is replaced by the worker.
constexpr int image_in_child = STDERR_FILENO + 1;
constexpr char image_path[] = "/proc/self/fd/3";
static_assert(image_in_child == 3, "image_path names image_in_child");

int worker_image() {
    static const int fd = [] {
        char path[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0)
            return -1;
        const std::string own(path, static_cast<std::size_t>(n));
        return ::open((own.substr(0, own.rfind('/') + 1) + worker_program_name).c_str(),
                      O_RDONLY | O_CLOEXEC);
    }();
    return fd;
}

void close_quietly(int &fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

class PosixWorker final : public WorkerProcess {
  public:
    PosixWorker(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}
    ~PosixWorker() override {
        close_input();
        close_quietly(output_);
    }

    std::int64_t pid() const override { return pid_; }

    std::size_t read_some(char *into, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(output_, into, size);
            if (n < 0 && errno == EINTR)
                continue;
            return n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }

    bool write_input(std::string_view text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (input_ < 0)
            return false;
        ssize_t n;
        while ((n = ::send(input_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 &&
               errno == EINTR) {
        }
        return n == static_cast<ssize_t>(text.size());
    }

    void close_input() override {
        std::lock_guard<std::mutex> lock(mutex_);
        close_quietly(input_);
    }

    void kill() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!reaped_)
            ::kill(pid_, SIGKILL);
    }

    std::string wait() override {
        // Waited for without reaping first, so that kill() never reaches a pid used again.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
        int status = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reaped_ = true;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (WIFEXITED(status))
            return WEXITSTATUS(status) == 0 ? ""
                                            : "exit status " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status))
            return std::string("signal ") + ::strsignal(WTERMSIG(status));
        return "an unknown end";
    }

  private:
    const pid_t pid_;
    std::mutex mutex_;
    int input_;
    int output_;
    bool reaped_ = false;
};

} // namespace

void WorkerProcess::hold_program() {
    worker_image();
}

void WorkerProcess::name_worker() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return;
    std::string name(path, static_cast<std::size_t>(n));
    name = name.substr(name.rfind('/') + 1);
    name = name.substr(0, name.find(" (deleted)"));
    ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
}

std::unique_ptr<WorkerProcess> WorkerProcess::start(const std::vector<std::string> &args,
                                                    std::string &error) {
    const int image = worker_image();
    if (image < 0) {
        error = std::string("cannot open ") + worker_program_name +
                " beside this program: " + std::strerror(errno);
        return nullptr;
    }
    const std::string program = image_path;
    int in[2], out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        error = std::string("cannot make a socket pair: ") + std::strerror(errno);
        return nullptr;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(in[0]);
        ::close(in[1]);
        return nullptr;
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, image, image_in_child);
    posix_spawn_file_actions_addclosefrom_np(&actions, image_in_child + 1);
    // The stop signals as a new program has them, whatever the service does with its own.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    if (failed != 0) {
        error = std::string("cannot start ") + worker_program_name + ": " + std::strerror(failed);
        ::close(in[1]);
        ::close(out[0]);
        return nullptr;
    }
    return std::make_unique<PosixWorker>(pid, in[1], out[0]);
}

} // namespace qm384::service::workers
