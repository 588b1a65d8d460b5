// The demo with live readings, held still while X takes its picture.
#include "tests/support/sim_process.h"
#include "tests/support/unix_program_win32.h"
#include "tests/win32-demo/demo_controls.h"
#include "tests/win32-demo/demo_process.h"
#include "tests/win32-demo/window_facts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace inspect {

TEST(DemoScreenshot, TakenWithLiveReadings) {
    // Declared before the demo and so destroyed after it: the simulator is there for as long as
    // the demo is.
    support::SimProcess sim({"--instant"});
    DemoProcess demo;
    ASSERT_NE(demo.Window(), nullptr);
    const DemoControls controls = ControlsOf(demo.Window());
    SetText(controls.txtComPort, std::to_string(support::sim_port));
    Press(controls.btnStart);
    WaitUntil(
        [&] {
            // One empty box is enough to go on waiting; the picture needs a reading in every
            // channel.
            for (HWND box : controls.txtChannel)
                if (TextOf(box).empty())
                    return false;
            return true;
        },
        "live readings");

    // The window as the X server shows it, caption included.
    RECT frame{};
    GetWindowRect(demo.Window(), &frame);
    // Width x height + left + top: a window of 300 by 200 at 40,30 gives "300x200+40+30".
    const std::string crop = std::to_string(frame.right - frame.left) + "x" +
                             std::to_string(frame.bottom - frame.top) + "+" +
                             std::to_string(frame.left) + "+" + std::to_string(frame.top);
    const std::string picture = support::native_path(QM384_SCREENSHOT);
    // An old picture would satisfy the check below even if none was taken now. The file checks use
    // the converted path, the Unix program the path as configured.
    std::filesystem::remove(picture);
    support::end_unix_program(support::start_unix_program(
        {"/usr/bin/import", "-window", "root", "-crop", crop, "+repage", QM384_SCREENSHOT}));
    EXPECT_TRUE(std::filesystem::exists(picture)) << "no picture in " << QM384_SCREENSHOT;

    Press(controls.btnQuit);
    EXPECT_EQ(demo.WaitForExit(), 0) << "exit status after Quit";
}

} // namespace inspect
