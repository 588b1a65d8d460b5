// What opening a port does to the terminal on POSIX: the line while it is
// held, the exact hand-back, exclusive access, and names with no terminal.
#include "qm384.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

bool same(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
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

TEST_F(PosixPort, CloseHandsBackExactlyWhatOpenFound) {
    SimProcess sim({"--instant"});
    Watcher watcher(sim.device());
    // A cooked 9600 7E2 line with software flow control, unlike the working one.
    termios own = watcher.get();
    own.c_iflag = ICRNL | IXON | IXOFF | INPCK;
    own.c_oflag = OPOST | ONLCR;
    own.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    own.c_cflag = CS7 | PARENB | CSTOPB | CREAD | HUPCL;
    own.c_cc[VSTART] = 0x11;
    own.c_cc[VSTOP] = 0x13;
    cfsetispeed(&own, B9600);
    cfsetospeed(&own, B9600);
    watcher.set(own);
    const termios before = watcher.get();

    ASSERT_EQ(QM384_Open(sim_port, 1000), 1);
    EXPECT_FALSE(same(watcher.get(), before));
    int16_t values[8];
    uint8_t error;
    EXPECT_EQ(QM384_Read_All_Channel(values, &error), 1) << "binary data passes the raw line";
    ASSERT_EQ(QM384_Close(), 1);
    EXPECT_TRUE(same(watcher.get(), before));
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

TEST_F(PosixPort, NamesWithoutATerminalAreRefusedAndLeftAlone) {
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
