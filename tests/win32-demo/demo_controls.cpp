#include "tests/win32-demo/demo_controls.h"

#include "tests/win32-demo/window_facts.h"

#include <gtest/gtest.h>

namespace inspect {

// Built once, on first use. In place, RECT's right and bottom hold width and height: {64, 48, 41,
// 19} is 41 wide and 19 high.
const std::vector<ExpectedControl> &ExpectedControls() {
    static const std::vector<ExpectedControl> controls = [] {
        std::vector<ExpectedControl> table = {
            {"txtComPort", "Edit", "1", {64, 48, 41, 19}, true},
            {"lblComPort", "Static", "ComPort Number", {48, 24, 89, 17}, true},
            {"btnStart", "Button", "Start", {32, 88, 105, 33}, true},
            {"btnQuit", "Button", "Quit", {32, 200, 105, 33}, true},
        };
        // Channel row k lies 24 pixels below row k-1.
        for (int k = 0; k < 8; ++k)
            table.push_back({"txtChannel(" + std::to_string(k) + ")",
                             "Edit",
                             "",
                             {240, 48 + 24 * k, 57, 19},
                             true});
        for (int k = 0; k < 8; ++k)
            table.push_back({"lblChannel(" + std::to_string(k) + ")",
                             "Static",
                             "Channel N" + std::to_string(k + 1) + ", mV",
                             {152, 48 + 24 * k, 81, 17},
                             true});
        for (int k = 0; k < 8; ++k)
            table.push_back({"ProgressBar(" + std::to_string(k) + ")",
                             "msctls_progress32",
                             "",
                             {312, 48 + 24 * k, 377, 17},
                             true});
        table.push_back({"btnStop", "Button", "Stop", {32, 144, 105, 33}, false});
        return table;
    }();
    return controls;
}

DemoControls ControlsOf(HWND window) {
    const std::vector<HWND> children = ChildrenOf(window);
    DemoControls controls;
    // Checked before indexing: the table has 4 + 8 + 8 + 8 + 1 = 29 entries. On a mismatch every
    // handle stays null.
    if (children.size() != ExpectedControls().size()) {
        ADD_FAILURE() << "the main window has " << children.size() << " children";
        return controls;
    }
    controls.txtComPort = children[0];
    controls.btnStart = children[2];
    controls.btnQuit = children[3];
    // Boxes start at 4 and bars at 20; 12 to 19 are the channel labels.
    for (int k = 0; k < 8; ++k) {
        controls.txtChannel[k] = children[4 + k];
        controls.ProgressBar[k] = children[20 + k];
    }
    controls.btnStop = children[28];
    return controls;
}

} // namespace inspect
