// Start on ports that cannot be opened, and on a number that is no port at all.
#include "tests/support/sim_process.h"
#include "tests/win32-demo/demo_controls.h"
#include "tests/win32-demo/demo_process.h"
#include "tests/win32-demo/message_box.h"
#include "tests/win32-demo/readings.h"
#include "tests/win32-demo/window_facts.h"

#include <gtest/gtest.h>

namespace inspect {

TEST(DemoStartFailures, PortsThatCannotBeOpenedLeaveItIdleAndOverflowEndsIt) {
    DemoProcess demo;
    ASSERT_NE(demo.Window(), nullptr);
    const DemoControls controls = ControlsOf(demo.Window());

    // No simulator serves its port here, and COM0 names no device.
    for (const std::string &portText : {std::to_string(support::sim_port), std::string("0")}) {
        SetText(controls.txtComPort, portText);
        Press(controls.btnStart);
        CheckAndDismissError(WaitForMessageBox(demo, "Error"), "Can't open comport!");
        EXPECT_TRUE(IsEnabled(controls.btnStart) && !IsEnabled(controls.btnStop))
            << "still Idle after a failed open of " << portText;
        CheckChannelsClear(controls);
    }

    // Beyond a byte: the toolkit's own error, which ends the program.
    SetText(controls.txtComPort, "256");
    Press(controls.btnStart);
    HWND box = WaitForMessageBox(demo, "qm384_demo");
    if (box != nullptr) {
        EXPECT_EQ(ReadMessageBox(box).text, "Overflow") << "the toolkit's error";
        Press(GetDlgItem(box, IDOK));
    }
    EXPECT_EQ(demo.WaitForExit(), 1) << "exit status after the toolkit's error";
}

} // namespace inspect
