// A reading that fails: its message, the last good readings under it, and the end.
#include "check.h"
#include "demo_controls.h"
#include "demo_process.h"
#include "message_box.h"
#include "readings.h"
#include "scenarios.h"
#include "window_facts.h"

#include <map>

namespace inspect {

int ReadFailureScenario(const Arguments &arguments) {
    // What the driver makes of each way the simulator misbehaves.
    static const std::map<std::string, std::string> messages = {
        {"bad-checksum", "Control sum error"},
        {"short", "Rx error"},
    };
    const auto message = messages.find(arguments.fault);
    DemoProcess demo;
    if (demo.Window() == nullptr || !arguments.values || message == messages.end())
        return 1;
    const DemoControls controls = ControlsOf(demo.Window());

    SetText(controls.txtComPort, std::to_string(arguments.port));
    Press(controls.btnStart);
    HWND box = WaitForMessageBox(demo, "Error");
    // The simulator answered well before it failed; the failed reading changes nothing.
    CheckReadingsShown(controls, *arguments.values);
    CheckAndDismissError(box, message->second);
    CheckEqual(demo.WaitForExit(), 0, "exit status after a failed reading");
    return 0;
}

} // namespace inspect
