// The demo as a whole: the Qt window, the binding, the real library and the simulated converter
// on a real pseudo-terminal.
#include "demo/binding/qm384_module.h"
#include "demo/controller/controller.h"
#include "demo/qt/frm_main.h"
#include "tests/demo/message_box_answerer.h"
#include "tests/support/sim_process.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace demo {
namespace {

// An upper limit for waits on a condition, which return as soon as it holds.
constexpr int hangBoundMs = 10000;
// Covers both ends of the 12-bit range, and no two values are alike, so a swapped channel would
// show.
const std::array<int, channelCount> simulatedValues = {0, 1, 512, 1024, 2048, 3072, 4000, 4095};

// Joins the values with commas: "0,1,512,1024,2048,3072,4000,4095".
std::string ValuesArgument() {
    std::string values;
    for (const int value : simulatedValues)
        values += (values.empty() ? "" : ",") + std::to_string(value);
    return values;
}

// Builds the object name of one control of a row: Channel("txtChannel", 3) gives "txtChannel(3)".
std::string Channel(const char *array, int k) {
    return array + ("(" + std::to_string(k) + ")");
}

// What another program finds on the device: whether it can lock it, and its line settings.
struct DeviceLook {
    bool lockable = false;
    termios settings{};
};

// Opens the device separately from the library. An flock lock belongs to the open file, not the
// process, so a lock that the library holds in this same process still makes the attempt fail.
// LOCK_NB returns at once instead of waiting, and close drops a lock gained here, so the look
// leaves none behind.
DeviceLook LookAtDevice(const std::string &path) {
    DeviceLook look;
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return look;
    }
    look.lockable = flock(fd, LOCK_EX | LOCK_NB) == 0;
    tcgetattr(fd, &look.settings);
    close(fd);
    return look;
}

// Compares field by field, since padding inside the structure could differ between two equal
// settings.
bool SameSettings(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class EndToEndTest : public ::testing::Test {
  protected:
    // The members are already built when this body runs, so the window and the controller can be
    // joined here.
    EndToEndTest() { window.ConnectHandlers(controller); }

    // The library's one port outlives a test in this process: hand it back while its simulator
    // still runs.
    void TearDown() override {
        if (Polling())
            Click("btnStop");
    }

    // Starts the simulator on COM1, the port that the window opens with.
    void StartSimulator(const std::vector<std::string> &arguments) {
        // The 1 is the COM number and has to agree with the text that the port box starts with.
        simulator = std::make_unique<support::SimProcess>(arguments, 1);
    }

    void ShowWindow() {
        // A failed ASSERT leaves just this helper, so tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        window.show();
        window.activateWindow(); // a bare X server has no window manager to do it
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Both the name and the widget type have to match a control, because callers use the result
    // straight away.
    template <typename Widget> Widget *Find(const std::string &name) {
        return window.findChild<Widget *>(QString::fromStdString(name));
    }

    // Sends real mouse events, so a disabled button ignores the click as it would a user's.
    void Click(const char *button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }

    bool ShowsSimulatedValues() {
        for (int k = 0; k < channelCount; ++k) {
            // Readings of zero or more show with a leading space, so 512 is expected as " 512".
            if (Find<QLineEdit>(Channel("txtChannel", k))->text() !=
                    QString(" %1").arg(simulatedValues[k]) ||
                Find<QProgressBar>(Channel("ProgressBar", k))->value() != simulatedValues[k])
                return false;
        }
        return true;
    }

    // Not simply the opposite of Idle: with the buttons changed over but the timer not, both
    // return false.
    bool Polling() {
        return !Find<QPushButton>("btnStart")->isEnabled() &&
               Find<QPushButton>("btnStop")->isEnabled() && Find<QTimer>("tmrPolling")->isActive();
    }

    bool Idle() {
        return Find<QPushButton>("btnStart")->isEnabled() &&
               !Find<QPushButton>("btnStop")->isEnabled() &&
               !Find<QTimer>("tmrPolling")->isActive();
    }

    // Members are destroyed in reverse order, so the simulator declared first outlives the driver
    // and the window. The answerer has to exist before a click can open a message box, because
    // nothing else would close it.
    std::unique_ptr<support::SimProcess> simulator;
    frmMain window;
    QM384_Module driver{window};
    Controller controller{window, driver};
    MessageBoxAnswerer answerer;
};

TEST_F(EndToEndTest, StartShowsTheConvertersReadings) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator({"--values", ValuesArgument(), "--instant"}));
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    Click("btnStart");
    EXPECT_TRUE(Polling());
    // Runs the event loop while waiting, which is what lets the polling timer fire.
    EXPECT_TRUE(QTest::qWaitFor([this] { return ShowsSimulatedValues(); }, hangBoundMs));
    EXPECT_TRUE(answerer.Seen().empty());
    EXPECT_TRUE(window.grab().save(QStringLiteral(QM384_SCREENSHOT)));
}

TEST_F(EndToEndTest, StopHandsThePortBackAndClears) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator({"--values", ValuesArgument(), "--instant"}));
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    // Taken before Start, so that it holds the line settings the library has to restore.
    const DeviceLook before = LookAtDevice(simulator->device());
    Click("btnStart");
    ASSERT_TRUE(QTest::qWaitFor([this] { return ShowsSimulatedValues(); }, hangBoundMs));
    // While polling, the library holds the lock on the device.
    EXPECT_FALSE(LookAtDevice(simulator->device()).lockable);

    Click("btnStop");
    EXPECT_TRUE(Idle());
    for (int k = 0; k < channelCount; ++k) {
        EXPECT_EQ(Find<QLineEdit>(Channel("txtChannel", k))->text(), "");
        EXPECT_EQ(Find<QProgressBar>(Channel("ProgressBar", k))->value(), 0);
    }
    const DeviceLook after = LookAtDevice(simulator->device());
    EXPECT_TRUE(after.lockable);
    EXPECT_TRUE(SameSettings(after.settings, before.settings));
}

TEST_F(EndToEndTest, FailedOpenSaysSoAndStaysIdle) {
    // No variable names COM77, and no /dev/ttyUSB76 or /dev/ttyACM76 exists.
    unsetenv("QM384_COM77");
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    Find<QLineEdit>("txtComPort")->setText("77");
    Click("btnStart");
    // Checked without waiting: the box has been shown and answered before Click returns.
    ASSERT_EQ(answerer.Seen().size(), 1u);
    const SeenMessageBox &box = answerer.Seen().front();
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.text, "Can't open comport!");
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_TRUE(Idle());
}

// The shortest texts make the narrowest boxes; each still shows its title and a plain OK.
TEST_F(EndToEndTest, ErrorBoxesShowTheirTitleWholeAndAPlainOk) {
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    for (const char *text : {"Rx error", "Tx error", ""})
        window.ShowError(text);
    ASSERT_EQ(answerer.Seen().size(), 3u);
    for (const SeenMessageBox &box : answerer.Seen()) {
        SCOPED_TRACE(box.text.toStdString());
        EXPECT_EQ(box.title, "Error");
        EXPECT_GE(box.width, TitleRoom(box.title));
        EXPECT_FALSE(box.okHasIcon);
    }
}

TEST_F(EndToEndTest, AnOverflowIsReportedUnderTheProgramsNameAndEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // Qt has threads running
    // The statement runs in a child process. In the threadsafe style the child starts the test
    // program afresh and runs this test up to here, so it has its own window and answerer. The
    // pattern is looked for in the child's stderr, where the answerer prints its note. 256 is the
    // first whole number above the port's range.
    EXPECT_EXIT(
        {
            ShowWindow();
            Find<QLineEdit>("txtComPort")->setText("256");
            Click("btnStart");
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "message box \"" + QGuiApplication::applicationName().toStdString() +
            "\": \"Overflow\", title whole");
}

TEST_F(EndToEndTest, AReadingThatFailsEndsTheProgramAfterItsMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // Qt has threads running
    // The simulator is started inside the statement, so that it belongs to the child that reads
    // from it. The wait keeps the event loop running until a tick fails and ends the program; if
    // that never happened, the statement would finish and the test would fail. The exit code is 0
    // here, unlike the failure code after an overflow.
    EXPECT_EXIT(
        {
            StartSimulator({"--values", ValuesArgument(), "--instant", "--fault", "bad-checksum"});
            ShowWindow();
            Click("btnStart");
            QTest::qWait(hangBoundMs);
        },
        ::testing::ExitedWithCode(0), "message box \"Error\": \"Control sum error\", title whole");
}

} // namespace
} // namespace demo
