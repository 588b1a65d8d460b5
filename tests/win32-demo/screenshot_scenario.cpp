// The demo with live readings, held still while the script that runs this takes its picture.
#include "check.h"
#include "demo_controls.h"
#include "demo_process.h"
#include "scenarios.h"
#include "window_facts.h"

#include <cstdio>

namespace inspect {

int ScreenshotScenario(const Arguments &arguments) {
    DemoProcess demo;
    if (demo.Window() == nullptr)
        return 1;
    const DemoControls controls = ControlsOf(demo.Window());
    SetText(controls.txtComPort, std::to_string(arguments.port));
    Press(controls.btnStart);
    WaitUntil(
        [&] {
            for (HWND box : controls.txtChannel)
                if (TextOf(box).empty())
                    return false;
            return true;
        },
        "live readings");

    // "screenshot LEFT TOP WIDTH HEIGHT" of the window on the screen; any line back goes on.
    RECT frame{};
    GetWindowRect(demo.Window(), &frame);
    std::printf("screenshot %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
                frame.bottom - frame.top);
    std::fflush(stdout);
    char line[16];
    Check(std::fgets(line, sizeof line, stdin) != nullptr, "the screenshot was taken");

    Press(controls.btnQuit);
    CheckEqual(demo.WaitForExit(), 0, "exit status after Quit");
    return 0;
}

} // namespace inspect
