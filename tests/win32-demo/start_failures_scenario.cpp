// Start on ports that cannot be opened, and on a number that is no port at all.
#include "check.h"
#include "demo_controls.h"
#include "demo_process.h"
#include "message_box.h"
#include "readings.h"
#include "scenarios.h"
#include "window_facts.h"

namespace inspect {

int StartFailuresScenario(const Arguments &arguments) {
    DemoProcess demo;
    if (demo.Window() == nullptr)
        return 1;
    const DemoControls controls = ControlsOf(demo.Window());

    // Nothing serves the given port, and COM0 names no device.
    for (const std::string &portText : {std::to_string(arguments.port), std::string("0")}) {
        SetText(controls.txtComPort, portText);
        Press(controls.btnStart);
        CheckAndDismissError(WaitForMessageBox(demo, "Error"), "Can't open comport!");
        Check(IsEnabled(controls.btnStart) && !IsEnabled(controls.btnStop),
              "still Idle after a failed open of " + portText);
        CheckChannelsClear(controls);
    }

    // Beyond a byte: the toolkit's own error, which ends the program.
    SetText(controls.txtComPort, "256");
    Press(controls.btnStart);
    HWND box = WaitForMessageBox(demo, "qm384_demo");
    if (box != nullptr) {
        CheckEqual(ReadMessageBox(box).text, "Overflow", "the toolkit's error");
        Press(GetDlgItem(box, IDOK));
    }
    CheckEqual(demo.WaitForExit(), 1, "exit status after the toolkit's error");
    return 0;
}

} // namespace inspect
