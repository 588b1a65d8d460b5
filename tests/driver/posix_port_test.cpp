// What opening a port does to the terminal on POSIX: the line while it is
// held, the exact hand-back, exclusive access, and names with no terminal.
#include "qm384.h"
#include "tests/faults/open_fds.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using support::sim_port;
using support::SimProcess;

constexpr uint8_t spare_port = 201; // no QM384_COM201 and no /dev/ttyUSB200 here

// The simulator's terminal, opened a second time to watch its settings.
class Watcher {
  public:
    explicit Watcher(const std::string &device)
        : fd(open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~Watcher() { close(fd); }
    termios get() const {
        termios t{};
        EXPECT_EQ(tcgetattr(fd, &t), 0);
        return t;
    }
    void set(const termios &t) const { ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0); }
    int fd;
};

// Byte for byte: both come zero-filled from Watcher::get.
bool same(const termios &a, const termios &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void point_spare_port_at(const char *path) {
    const std::string variable = "QM384_COM" + std::to_string(spare_port);
    setenv(variable.c_str(), path, 1);
}

class PosixPort : public ::testing::Test {
  protected:
    void TearDown() override { QM384_Close(); }
};

TEST_F(PosixPort, HeldLineIsRaw115200With8N1) {
    SimProcess sim({"--instant"});
    Watcher watcher(sim.device());
    ASSERT_EQ(QM384_Open(sim_port, 1000), 1);
    const termios t = watcher.get();
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(cfgetispeed(&t), B115200);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | PARMRK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

// Bytes that a line left cooked, stripped, mapped or flow-controlled would
// change, swallow or hold back: XON/XOFF, CR/LF, INTR, EOF, DEL, 0x80 and
// 0xFF, SUSP, KILL, WERASE, LNEXT, DISCARD, QUIT.
constexpr int16_t awkward[8] = {0x1113, 0x0D0A, 0x0304, 0x7F80, 0x00FF, 0x1A15, 0x1716, 0x0F1C};

std::string awkward_option() {
    std::string text;
    for (int16_t v : awkward)
        text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

// Settings that another program (a terminal program, an IDE, a script) may
// leave on the port, on top of the raw line the simulator starts with.
struct LeftOver {
    const char *name;
    void (*leave)(termios &);
};

const LeftOver left_overs[] = {
    {"VMIN 4", [](termios &t) { t.c_cc[VMIN] = 4, t.c_cc[VTIME] = 0; }},
    {"VMIN 18", [](termios &t) { t.c_cc[VMIN] = 18, t.c_cc[VTIME] = 0; }},
    {"VMIN 0 VTIME 10", [](termios &t) { t.c_cc[VMIN] = 0, t.c_cc[VTIME] = 10; }},
    {"a terminal's defaults",
     [](termios &t) {
         t.c_iflag = ICRNL | IXON | IMAXBEL | IUTF8;
         t.c_oflag = OPOST | ONLCR;
         t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
         t.c_cflag = CS8 | CREAD | HUPCL;
         t.c_cc[VMIN] = 1, t.c_cc[VTIME] = 0;
         cfsetspeed(&t, B38400);
     }},
    {"cooked 9600 7E2 with XON/XOFF",
     [](termios &t) {
         t.c_iflag = ICRNL | IXON | IXOFF | INPCK;
         t.c_oflag = OPOST | ONLCR;
         t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
         t.c_cflag = CS7 | PARENB | CSTOPB | CREAD | HUPCL;
         cfsetspeed(&t, B9600);
     }},
    {"ISTRIP, IUCLC, INLCR, IGNCR",
     [](termios &t) { t.c_iflag |= ISTRIP | IUCLC | INLCR | IGNCR; }},
    {"PARMRK, BRKINT", [](termios &t) { t.c_iflag |= PARMRK | BRKINT; }},
    {"XON/XOFF on a raw line", [](termios &t) { t.c_iflag |= IXON | IXOFF; }},
    {"ECHO and FLUSHO without ICANON", [](termios &t) { t.c_lflag |= ECHO | FLUSHO; }},
    {"CRTSCTS and HUPCL", [](termios &t) { t.c_cflag |= CRTSCTS | HUPCL; }},
    {"PARODD without PARENB", [](termios &t) { t.c_cflag = 01277; }},
    {"CMSPAR without PARENB", [](termios &t) { t.c_cflag = 010000000277; }},
};

TEST_F(PosixPort, LineLeftByAnotherProgramReadsRightAndIsHandedBackExactly) {
    for (const LeftOver &row : left_overs) {
        SimProcess sim({"--instant", "--values", awkward_option()});
        Watcher watcher(sim.device());
        termios left = watcher.get();
        row.leave(left);
        watcher.set(left);
        const termios before = watcher.get(); // as far as the terminal keeps it

        ASSERT_EQ(QM384_Open(sim_port, 1000), 1) << row.name;
        // Both kinds in turn: a reply that waits in the queue would show up
        // as the answer to the next request.
        for (int channel = 1; channel <= 8; ++channel) {
            int16_t values[8] = {};
            int16_t value = 0;
            uint8_t error = 99;
            EXPECT_EQ(QM384_Read_All_Channel(values, &error), 1) << row.name;
            EXPECT_EQ(error, QM384_NO_ERROR) << row.name;
            EXPECT_EQ(std::memcmp(values, awkward, sizeof values), 0) << row.name;
            error = 99;
            EXPECT_EQ(QM384_Read_Channel(static_cast<uint8_t>(channel), &value, &error), 1)
                << row.name << " channel " << channel;
            EXPECT_EQ(error, QM384_NO_ERROR) << row.name << " channel " << channel;
            EXPECT_EQ(value, awkward[channel - 1]) << row.name << " channel " << channel;
        }
        ASSERT_EQ(QM384_Close(), 1) << row.name;
        EXPECT_TRUE(same(watcher.get(), before)) << row.name;
    }
}

TEST_F(PosixPort, SecondOpenFromAnotherProcessFails) {
    SimProcess sim({"--instant"});
    ASSERT_EQ(QM384_Open(sim_port, 1000), 1);
    const pid_t child = fork();
    if (child == 0)
        _exit(QM384_Open(sim_port, 1000) == 0 && errno == EBUSY ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child must fail with EBUSY";
    int16_t values[8];
    uint8_t error;
    EXPECT_EQ(QM384_Read_All_Channel(values, &error), 1) << "the holder keeps its port";
}

TEST_F(PosixPort, DeviceThatAnotherProgramHoldsIsNotOpened) {
    SimProcess sim({"--instant"});
    const int other = open(sim.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(QM384_Open(sim_port, 1000), 0);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(QM384_Close(), 0) << "nothing held";
    close(other);
    EXPECT_EQ(QM384_Open(sim_port, 1000), 1) << "free again once the other lets go";
}

// A process that waits with the port open, as a terminal program does without any lock.
class OtherHolder {
  public:
    explicit OtherHolder(const std::string &device) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(release), 0);
        pid = fork();
        if (pid == 0) {
            close(release[1]);
            const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            char c = fd >= 0 ? 'x' : '-';
            (void)!write(ready[1], &c, 1);
            (void)!read(release[0], &c, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'x') << "the other process could not open " << device;
        close(ready[0]);
    }
    ~OtherHolder() {
        close(release[1]);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid;

  private:
    int release[2];
};

TEST_F(PosixPort, PortThatAnotherProcessHasOpenIsRefused) {
    SimProcess sim({"--instant"});
    {
        OtherHolder other(sim.device());
        errno = 0;
        EXPECT_EQ(QM384_Open(sim_port, 1000), 0);
        EXPECT_EQ(errno, EBUSY);
        EXPECT_EQ(QM384_Close(), 0) << "nothing held";
    }
    EXPECT_EQ(QM384_Open(sim_port, 1000), 1) << "free again once the other has closed it";
}

// Root passes the terminal's own exclusive flag; a program of an ordinary user does not.
void become_unprivileged() {
    constexpr uid_t nobody = 65534;
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                           setresuid(nobody, nobody, nobody) != 0))
        _exit(125);
}

// Opens the spare port as an ordinary user in a child process, which says 'y' or 'n' through
// told and then waits to be killed with the port held.
pid_t open_and_wait(int told) {
    const pid_t child = fork();
    if (child == 0) {
        become_unprivileged();
        const char c = QM384_Open(spare_port, 1000) == 1 ? 'y' : 'n';
        (void)!write(told, &c, 1);
        for (;;)
            pause();
    }
    return child;
}

// The errno of an ordinary user's open of the spare port in a child process, 0 when it opens.
int open_as_user() {
    const pid_t child = fork();
    if (child == 0) {
        become_unprivileged();
        _exit(QM384_Open(spare_port, 1000) == 1 ? 0 : errno);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program killed while it holds a pseudo-terminal whose master another
// program keeps (a test fixture; qm384-sim itself moves on to a fresh terminal
// once the last program has closed one): the next program gets the port, not
// only once the master closes.
TEST_F(PosixPort, PortOfAKilledHolderOpensForTheNextProgram) {
    int master = -1;
    int slave = -1;
    char terminal[PATH_MAX];
    ASSERT_EQ(openpty(&master, &slave, terminal, nullptr, nullptr), 0);
    close(slave);
    ASSERT_EQ(chmod(terminal, 0666), 0);
    point_spare_port_at(terminal);
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    const pid_t holder = open_and_wait(told[1]);
    close(told[1]);
    char opened = 0;
    EXPECT_EQ(read(told[0], &opened, 1), 1);
    close(told[0]);
    EXPECT_EQ(opened, 'y') << "the first program could not open the port";
    EXPECT_EQ(open_as_user(), EBUSY) << "a second program while the first holds the port";
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(open_as_user(), 0) << "the next program after the holder was killed";
    close(master);
}

// The UUCP lock that serial tools keep in /var/lock, named after the device file.
TEST_F(PosixPort, LiveLockFileRefusesThePortAStaleOneDoesNot) {
    struct stat dir;
    if (stat("/var/lock/", &dir) != 0) { // a bare root without /run/lock
        mkdir("/run/lock", 01777);
        mkdir("/var/lock", 01777);
    }
    ASSERT_EQ(access("/var/lock/", W_OK), 0) << "the test writes a lock file into /var/lock";

    OtherHolder live("/dev/null");
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    // A terminal of this process's own, opened after the forks so that neither
    // child holds it: its number stays taken while the lock file names it, so
    // no other program's terminal is refused by it.
    int master = -1;
    int slave = -1;
    char device[PATH_MAX];
    ASSERT_EQ(openpty(&master, &slave, device, nullptr, nullptr), 0);
    point_spare_port_at(device);
    const std::string lock = std::string("/var/lock/LCK..") + (std::strrchr(device, '/') + 1);
    struct Case {
        const char *owner;
        pid_t pid;
        bool refused;
    };
    const Case cases[] = {{"a live process", live.pid, true},
                          {"a process that has ended", dead, false},
                          {"this process", getpid(), false}};
    for (const Case &c : cases) {
        FILE *f = std::fopen(lock.c_str(), "w");
        ASSERT_NE(f, nullptr) << lock;
        std::fprintf(f, "%10d\n", static_cast<int>(c.pid));
        std::fclose(f);
        errno = 0;
        EXPECT_EQ(QM384_Open(spare_port, 1000), c.refused ? 0 : 1) << c.owner;
        if (c.refused) {
            EXPECT_EQ(errno, EBUSY) << c.owner;
        }
        EXPECT_EQ(QM384_Close(), c.refused ? 0 : 1) << c.owner;
        unlink(lock.c_str());
    }
    close(slave);
    close(master);
}

TEST_F(PosixPort, NamesWithoutATerminalAreRefusedAndLeftAlone) {
    const int fds_before = faults::open_fds();
    char dir[] = "/tmp/qm384-names-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/plain";
    const std::string text = "not a terminal\n";
    {
        const int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);

    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {file, ENOTTY},
        {"/dev/null", ENOTTY}, // a device that every process has open: not busy, no terminal
        {dir, EISDIR},
        {std::string(dir) + "/missing", ENOENT},
        {"", ENOENT}, // empty: the default device, which this machine does not have
    };
    for (const Case &c : cases) {
        point_spare_port_at(c.path.c_str());
        errno = 0;
        EXPECT_EQ(QM384_Open(spare_port, 100), 0) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        EXPECT_EQ(QM384_Close(), 0) << c.path << ": nothing held";
        EXPECT_EQ(faults::open_fds(), fds_before) << c.path << ": a descriptor is left open";
    }
    {
        SimProcess sim({"--instant"});
        EXPECT_EQ(QM384_Open(sim_port, 1000), 1) << "a terminal opens after the refusals";
        EXPECT_EQ(QM384_Close(), 1);
    }
    struct stat after;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    unlink(file.c_str());
    rmdir(dir);
}

TEST_F(PosixPort, PortZeroHasNoDefaultDevice) {
    unsetenv("QM384_COM0");
    EXPECT_EQ(QM384_Open(0, 100), 0);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
