// qm384-sim as a host sees it: started as a program, reached through its
// pseudo-terminal, with no driver in between.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Adds modulo 256, as the checksum byte on the line does. For the values 1 to 7 and -2 the bytes
// add up to 28 + 255 + 254 = 537, which leaves 25, or 0x19. The caller must see to it that b holds
// at least n bytes.
std::uint8_t sum(const Bytes &b, std::size_t n) {
    std::uint8_t s = 0;
    for (std::size_t k = 0; k < n; ++k)
        s = static_cast<std::uint8_t>(s + b[k]);
    return s;
}

// Reads until n bytes, end of file, an error, or timeout_ms without a byte.
Bytes read_up_to(int fd, std::size_t n, int timeout_ms, bool *ended = nullptr) {
    Bytes got;
    if (ended)
        *ended = false;
    // The timeout starts afresh with each chunk, so a reply that trickles in may take longer than
    // timeout_ms in total.
    while (got.size() < n) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            break;
        std::uint8_t buffer[64];
        // Asking for no more than is still wanted leaves later bytes queued for the next read.
        const ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
        // End of file and a read error both count as the end of the line, while a timeout leaves
        // *ended false. That is how a caller tells a hang-up from silence.
        if (r <= 0) {
            if (ended)
                *ended = true;
            break;
        }
        got.insert(got.end(), buffer, buffer + r);
    }
    return got;
}

// A file that cannot be opened gives an empty string, so a comparison with expected text fails
// instead of the test crashing.
std::string slurp(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Owns a fresh directory for one test. Declare it before the Sim that writes there: locals are
// destroyed in reverse order, so the simulator has ended before its files are removed.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/qm384-sim-test.XXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempDir() { (void)!std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Tests run as root, whom no exclusive flag keeps out; nobody is kept out.
void become_unprivileged() {
    constexpr uid_t nobody = 65534;
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. Real, effective and saved ids all change, so root cannot be regained. A process that
    // is not root keeps its ids.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                           setresuid(nobody, nobody, nobody) != 0))
        _exit(125);
}

std::string target_of(const std::string &link) {
    // readlink does not terminate its result; the zeroed buffer, offered one byte short, does. A
    // missing link, or a path that is no link, gives an empty string.
    char target[256] = {};
    return readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

// One running qm384-sim, always with --lifeline so that a failed test leaves none behind.
class Sim {
  public:
    explicit Sim(std::vector<std::string> args, bool unprivileged = false) {
        // in carries the lifeline to the child's standard input, and out brings back the line that
        // path() reads.
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            std::abort();
        // The flag goes ahead of the caller's options, because whatever follows a "--" among them
        // belongs to the command to run.
        args.insert(args.begin(), {QM384_SIM_PROGRAM, "--lifeline"});
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            // The child must drop its copy of in[1]: while it held the write end of its own
            // standard input, it would never see end of file there.
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            // Opened before the privileges go: the build tree may lie where only root may enter.
            const int program = open(args[0].c_str(), O_RDONLY | O_CLOEXEC);
            if (unprivileged)
                become_unprivileged();
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            fexecve(program, argv.data(), environ);
            // Reached only when fexecve fails. _exit leaves the test framework's exit handlers and
            // copied output buffers alone.
            _exit(126);
        }
        close(in[0]);
        // With this copy left open, path() could not see end of file from a simulator that ended
        // early and would wait out its timeout.
        close(out[1]);
        lifeline_ = in[1];
        stdout_ = out[0];
    }
    ~Sim() {
        // The device and the lifeline are closed first, so that the simulator can end by itself
        // within five seconds; only then is it killed and reaped. When a test has already waited
        // for it, wait_exit() answers from status_ and no signal goes to an old pid.
        close_device();
        end_lifeline();
        if (pid_ > 0 && wait_exit(5000) == -1) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(stdout_);
    }

    // The first line on its standard output.
    std::string path() {
        // Reads byte by byte so as to take nothing beyond the newline. The line is consumed, so a
        // test that needs the path twice must keep it. An early end or five seconds without a byte
        // returns what has come so far, perhaps nothing.
        std::string line;
        char c;
        pollfd p = {stdout_, POLLIN, 0};
        while (poll(&p, 1, 5000) > 0 && read(stdout_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    // Opens its device raw, as a host would.
    int open_device(const std::string &path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd_ >= 0) {
            termios t;
            tcgetattr(fd_, &t);
            // In the terminal's usual line mode a binary reply would be held back until a newline
            // came, and some byte values would be taken as control characters.
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
        return fd_;
    }
    int open_device() { return open_device(path()); }
    void close_device() {
        if (fd_ >= 0)
            close(fd_);
        // Makes a second call harmless: the destructor closes again after tests that have closed
        // already.
        fd_ = -1;
    }

    // Returns at most n bytes. A shorter result means that the rest did not come in time; bytes
    // that arrive later stay queued and would be read by the next exchange.
    Bytes exchange(const std::string &request, std::size_t n, int timeout_ms = 2000) {
        if (write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            return {};
        return read_up_to(fd_, n, timeout_ms);
    }

    void end_lifeline() {
        if (lifeline_ >= 0)
            close(lifeline_);
        lifeline_ = -1;
    }
    void signal(int s) { kill(pid_, s); }

    // Its exit status (128+signal when a signal ended it), or -1 when it has
    // not ended within timeout_ms.
    int wait_exit(int timeout_ms) {
        // A child can be reaped only once, so the status is kept for later calls, among them the
        // destructor's.
        if (status_ != -1)
            return status_;
        const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
        int status = 0;
        // With WNOHANG a result of 0 means that it is still running.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > until)
                return -1;
            usleep(2000);
        }
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

    int fd() const { return fd_; }

  private:
    pid_t pid_ = -1;
    // Write end of the simulator's standard input; closing it asks the simulator to end.
    int lifeline_ = -1;
    int stdout_ = -1;
    int fd_ = -1;
    // Stays -1 until the process is reaped; real statuses are 0 or more, so the two cannot be
    // confused.
    int status_ = -1;
};

TEST(Program, AnswersAllChannelsWithMovingTwelveBitValues) {
    Sim sim({});
    ASSERT_GE(sim.open_device(), 0);
    // Eight values of two bytes, high byte first, and one checksum byte make 17.
    const Bytes r = sim.exchange("c09", 17);
    ASSERT_EQ(r.size(), 17u);
    EXPECT_EQ(r[16], sum(r, 16));
    for (std::size_t k = 0; k < 8; ++k) {
        const int v = r[2 * k] * 256 + r[2 * k + 1];
        // Each channel keeps to a band of its own 512 counts wide: channel 3 (k = 2) lies from
        // 1024 to 1535. A swapped channel or byte order would therefore show.
        EXPECT_GE(v, static_cast<int>(512 * k)) << "channel " << k + 1;
        EXPECT_LT(v, static_cast<int>(512 * (k + 1))) << "channel " << k + 1;
    }
    const Bytes one = sim.exchange("c05", 3);
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[2], sum(one, 2));
    EXPECT_EQ(sim.exchange("c00", 1, 100).size(), 0u) << "an unknown request gets no reply";
}

TEST(Program, PacedExchangeTakesTheLineTime) {
    Sim sim({});
    ASSERT_GE(sim.open_device(), 0);
    sim.exchange("c09", 17); // warm up
    const auto start = Clock::now();
    const Bytes r = sim.exchange("c09", 17);
    const auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ASSERT_EQ(r.size(), 17u);
    // Three request bytes and seventeen reply bytes take ten bits each on the line. Only a lower
    // bound is checked, since a loaded machine may take longer.
    EXPECT_GE(took, 1.6) << "20 byte times at 115200 baud are 1.736 ms";
}

TEST(Program, SendsFixedValues) {
    Sim sim({"--instant", "--values", "1,2,3,4,5,6,7,-2"});
    ASSERT_GE(sim.open_device(), 0);
    EXPECT_EQ(sim.exchange("c09", 17),
              (Bytes{0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0xFF, 0xFE, 0x19}));
    // -2 travels as 0xFFFE in two's complement; 255 + 254 = 509, of which the checksum keeps 0xFD.
    EXPECT_EQ(sim.exchange("c08", 3), (Bytes{0xFF, 0xFE, 0xFD}));
    EXPECT_EQ(sim.exchange("c01", 3), (Bytes{0x00, 0x01, 0x01}));
}

// A values file moves the values while the simulator runs; a file that does not hold eight
// values leaves the last good ones.
TEST(Program, TakesValuesFromAFileThatChangesWhileItRuns) {
    TempDir dir;
    const auto put = [&](const std::string &text) {
        std::ofstream(dir / "values.new") << text;
        ASSERT_EQ(std::rename((dir / "values.new").c_str(), (dir / "values").c_str()), 0);
    };
    put("1,2,3,4,5,6,7,8\n");
    Sim sim({"--instant", "--values", "9,9,9,9,9,9,9,9", "--values-file", dir / "values"});
    ASSERT_GE(sim.open_device(), 0);
    EXPECT_EQ(sim.exchange("c02", 3), (Bytes{0, 2, 2}));
    put("1,300,3,4,5,6,7,8\n");
    EXPECT_EQ(sim.exchange("c02", 3), (Bytes{0x01, 0x2C, 0x2D}));
    put("1,2,3\n");
    EXPECT_EQ(sim.exchange("c02", 3), (Bytes{0x01, 0x2C, 0x2D}));
}

TEST(Program, TerminalKeepsItsSettingsBetweenOpens) {
    Sim sim({"--instant", "--values", "9,9,9,9,9,9,9,9"});
    const std::string path = sim.path();
    ASSERT_GE(sim.open_device(path), 0);
    termios t;
    ASSERT_EQ(tcgetattr(sim.fd(), &t), 0);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    ASSERT_EQ(tcsetattr(sim.fd(), TCSANOW, &t), 0);
    sim.close_device();
    // This open does not set raw mode. The reply 0, 9, 9 has no newline, so it can be read only if
    // raw mode has outlived the close as the speed has.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    ASSERT_EQ(write(fd, "c03", 3), 3);
    EXPECT_EQ(read_up_to(fd, 3, 2000), (Bytes{0, 9, 9}));
    close(fd);
}

TEST(Program, DropsJunkLogsAndCounts) {
    TempDir dir;
    Sim sim({"--instant", "--values", "1,2,3,4,5,6,7,8", "--log", dir / "log", "--stats",
             dir / "stats"});
    ASSERT_GE(sim.open_device(), 0);
    // The x is stray. "c0" begins a request, but the next c cannot complete it, so both bytes are
    // dropped and that c starts the request "c01", which is answered.
    EXPECT_EQ(sim.exchange("xc0c01", 3), (Bytes{0, 1, 1}));
    EXPECT_EQ(sim.exchange("c09", 17).size(), 17u);
    sim.signal(SIGTERM);
    // The files are compared only after the exit, when nothing more can be written to them.
    EXPECT_EQ(sim.wait_exit(5000), 0);
    EXPECT_EQ(slurp(dir / "log"), "stray 78\nstray 63\nstray 30\n63 30 31\n63 30 39\n");
    EXPECT_EQ(slurp(dir / "stats"), "requests 2\ngood 2\nfaulty 0\nstray 3\n");
}

TEST(Program, BadChecksumAfterTheFirstRequest) {
    Sim sim({"--instant", "--values", "1,2,3,4,5,6,7,8", "--fault", "bad-checksum", "--fault-after",
             "1"});
    ASSERT_GE(sim.open_device(), 0);
    // 1 + 2 + ... + 8 = 36 = 0x24 is right. From the second request on the checksum is one too
    // high: 0x25 here, and 3 instead of 2 for channel 2.
    EXPECT_EQ(sim.exchange("c09", 17)[16], 0x24);
    EXPECT_EQ(sim.exchange("c09", 17)[16], 0x25);
    EXPECT_EQ(sim.exchange("c02", 3), (Bytes{0, 2, 3}));
}

TEST(Program, ShortReplyOnEverySecondRequest) {
    Sim sim({"--instant", "--fault", "short", "--fault-every", "2"});
    ASSERT_GE(sim.open_device(), 0);
    EXPECT_EQ(sim.exchange("c09", 17).size(), 17u);
    // The missing byte costs the whole timeout, hence a short one. The third request is whole
    // again, which shows that the count goes by every second request.
    EXPECT_EQ(sim.exchange("c09", 17, 200).size(), 16u);
    EXPECT_EQ(sim.exchange("c01", 3).size(), 3u);
}

TEST(Program, LateReplyComesWhole) {
    Sim sim({"--instant", "--fault", "late:150"});
    ASSERT_GE(sim.open_device(), 0);
    // Giving up after 50 ms comes well before the 150 ms delay. The next read sends no new
    // request, so its 17 bytes can only be the late reply.
    EXPECT_EQ(sim.exchange("c09", 17, 50).size(), 0u);
    EXPECT_EQ(read_up_to(sim.fd(), 17, 2000).size(), 17u);
}

TEST(Program, HangupEndsTheLineAndTheSimulator) {
    TempDir dir;
    Sim sim({"--instant", "--hangup-after", "1", "--stats", dir / "stats"});
    ASSERT_GE(sim.open_device(), 0);
    EXPECT_EQ(sim.exchange("c09", 17).size(), 17u);
    ASSERT_EQ(write(sim.fd(), "c09", 3), 3);
    bool ended = false;
    // The second request is counted as faulty and gets no byte; ended tells the hang-up from a
    // mere timeout.
    EXPECT_EQ(read_up_to(sim.fd(), 17, 2000, &ended).size(), 0u);
    EXPECT_TRUE(ended) << "the host sees the hang-up at once";
    EXPECT_EQ(sim.wait_exit(5000), 0);
    EXPECT_EQ(slurp(dir / "stats"), "requests 2\ngood 1\nfaulty 1\nstray 0\n");
}

TEST(Program, EndsWithItsLifeline) {
    Sim sim({});
    EXPECT_FALSE(sim.path().empty());
    // -1 means still running, so the exit below is due to the lifeline and not to an early end.
    EXPECT_EQ(sim.wait_exit(100), -1);
    sim.end_lifeline();
    EXPECT_EQ(sim.wait_exit(5000), 0);
}

TEST(Program, LinkIsMadeReplacedAndRemoved) {
    TempDir dir;
    const std::string link = dir / "com5";
    // A dangling link already stands there, as after a simulator that was killed, and must not
    // stop the new one from making its own.
    ASSERT_EQ(symlink("/nowhere", link.c_str()), 0);
    Sim sim({"--link", link});
    EXPECT_EQ(sim.path(), link) << "the link is what hosts open";
    EXPECT_EQ(target_of(link).rfind("/dev/pts/", 0), 0u);
    ASSERT_GE(sim.open_device(link), 0);
    EXPECT_EQ(sim.exchange("c09", 17).size(), 17u);
    sim.close_device();
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait_exit(5000), 0);
    struct stat s;
    // lstat looks at the link itself; stat would also fail for a link left dangling and so hide
    // it.
    EXPECT_NE(lstat(link.c_str(), &s), 0);
}

// A host that ends without giving back the exclusive flag (killed, or a
// program that exits without closing) must not lock out the next host, as it
// would on a pseudo-terminal that lives on: the next one gets a fresh line.
TEST(Program, HostThatDiedHoldingTheExclusiveFlagDoesNotLockOutTheNext) {
    Sim sim({"--instant", "--values", "1,2,3,4,5,6,7,8"}, true);
    const std::string link = sim.path();
    // The test needs path() to name a link here: for anything else target_of() gives an empty
    // string before and after, and no change could be seen.
    const std::string first = target_of(link);
    int opened[2];
    ASSERT_EQ(pipe(opened), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        become_unprivileged();
        const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || ioctl(fd, TIOCEXCL) != 0) {
            const int error = errno;
            (void)!write(opened[1], &error, sizeof error);
            _exit(1); // else the parent would wait for ever
        }
        const int taken = 0;
        (void)!write(opened[1], &taken, sizeof taken);
        // Keeps the descriptor, and with it the exclusive flag, until the parent kills this
        // process.
        pause();
        _exit(0);
    }
    // With the parent's write end closed, the read below ends even if the holder dies before it
    // reports.
    close(opened[1]);
    int error = -1;
    ASSERT_EQ(read(opened[0], &error, sizeof error), static_cast<ssize_t>(sizeof error));
    ASSERT_EQ(error, 0) << "the first host could not take the port: " << std::strerror(error);
    close(opened[0]);
    kill(holder, SIGKILL);
    // Once the holder is reaped, the kernel has closed its descriptors.
    waitpid(holder, nullptr, 0);

    const auto until = Clock::now() + std::chrono::seconds(5); // only to catch a hang
    while (target_of(link) == first && Clock::now() < until)
        usleep(1000);
    EXPECT_NE(target_of(link), first) << "the link moves on once the host has gone";

    const pid_t next = fork();
    if (next == 0) {
        become_unprivileged();
        const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0)
            _exit(errno == EBUSY ? 2 : 3);
        // No raw mode is set here either, so the fresh line must already be raw for a reply
        // without a newline to get through.
        _exit(write(fd, "c02", 3) == 3 && read_up_to(fd, 3, 2000) == Bytes{0, 2, 2} ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(next, &status, 0), next);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: EBUSY, 3: another open error, 4: no reply";
}

// A host that read the link just before it moved (another had closed the
// port a moment before) opens the terminal the link left: the link goes back
// to it, so that the next opener meets that host's lock as on one device.
TEST(Program, HostThatOpenedAsTheLinkMovedKeepsTheDevice) {
    Sim sim({"--instant", "--values", "1,2,3,4,5,6,7,8"});
    const std::string link = sim.path();
    std::string reached;
    int fd = -1;
    // The terminal left stays only a moment for such an opener: a loaded
    // machine may miss it, and tries again.
    for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
        reached = target_of(link);
        close(open(link.c_str(), O_RDWR | O_NOCTTY));
        const auto until = Clock::now() + std::chrono::seconds(5); // only to catch a hang
        while (target_of(link) == reached && Clock::now() < until)
            usleep(1000);
        fd = open(reached.c_str(), O_RDWR | O_NOCTTY);
    }
    ASSERT_GE(fd, 0) << "never reached the terminal the link left";
    const auto until = Clock::now() + std::chrono::seconds(5); // only to catch a hang
    while (target_of(link) != reached && Clock::now() < until)
        usleep(1000);
    EXPECT_EQ(target_of(link), reached) << "the link goes back to the terminal a host has";

    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const int next = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(next, 0);
    EXPECT_NE(flock(next, LOCK_EX | LOCK_NB), 0) << "the next opener meets the first one's lock";
    close(next);
    ASSERT_EQ(write(fd, "c02", 3), 3);
    EXPECT_EQ(read_up_to(fd, 3, 2000), (Bytes{0, 2, 2})) << "the host that has it is served";
    close(fd);
}

TEST(Program, RunsACommandWithThePortAndPassesItsStatus) {
    TempDir dir;
    // The command reads channel 2 through QM384_COM7 and stores the reply.
    const std::string script =
        "[ -c \"$QM384_COM7\" ] || exit 1; exec 3<>\"$QM384_COM7\"; printf c02 >&3; "
        "head -c 3 <&3 > '" +
        dir / "reply" + "'; exit 7";
    // 258 is 0x0102, so its two bytes differ and a swapped order would show: the reply is 1, 2 and
    // their sum 3.
    Sim sim({"--instant", "--values", "1,258,3,4,5,6,7,8", "--com", "7", "--", "sh", "-c", script});
    EXPECT_EQ(sim.wait_exit(10000), 7);
    EXPECT_EQ(slurp(dir / "reply"), std::string("\x01\x02\x03", 3));
}

TEST(Program, CommandEndedBySignalGives128PlusSignal) {
    // $$ is the shell itself, so the command dies by the signal and the simulator must turn that
    // into an ordinary exit status, 128 + 9 = 137.
    Sim sim({"--com", "1", "--", "sh", "-c", "kill -KILL $$"});
    EXPECT_EQ(sim.wait_exit(10000), 128 + SIGKILL);
}

TEST(Program, RefusesAnUnknownOption) {
    Sim sim({"--bogus"});
    EXPECT_EQ(sim.wait_exit(5000), 2);
}

} // namespace
