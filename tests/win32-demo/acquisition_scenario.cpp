// Start on the simulator's port, the readings on screen, Stop, Start again, the close box.
#include "check.h"
#include "demo_controls.h"
#include "demo_process.h"
#include "keyboard.h"
#include "readings.h"
#include "scenarios.h"
#include "text_measure.h"
#include "window_facts.h"

namespace inspect {
namespace {

void StartAndWaitForReadings(const DemoControls &controls, const Arguments &arguments) {
    SetText(controls.txtComPort, std::to_string(arguments.port));
    Press(controls.btnStart);
    WaitUntil([&] { return ShowsReadings(controls, *arguments.values); }, "the readings");
}

// The widest reading must fit its box as well.
void CheckReadingsFit(const DemoProcess &demo, const DemoControls &controls) {
    const std::map<HWND, TextMeasure> measures = MeasureTexts(demo.Window(), demo.ThreadId());
    for (int k = 0; k < 8; ++k) {
        const auto found = measures.find(controls.txtChannel[k]);
        Check(found != measures.end() && found->second.text.cx <= found->second.room.cx,
              "the reading fits txtChannel(" + std::to_string(k) + ")");
    }
}

// The port's own rate, which the driver saves on open and hands back on close.
constexpr DWORD portsOwnBaudRate = 9600;

} // namespace

int AcquisitionScenario(const Arguments &arguments) {
    DemoProcess demo;
    if (demo.Window() == nullptr || !arguments.values)
        return 1;
    const DemoControls controls = ControlsOf(demo.Window());
    SetLineBaudRate(arguments.port, portsOwnBaudRate);

    StartAndWaitForReadings(controls, arguments);
    CheckReadingsShown(controls, *arguments.values);
    Check(!IsEnabled(controls.btnStart) && IsEnabled(controls.btnStop),
          "Polling: Start disabled, Stop enabled");
    CheckEqual(LineBaudRate(arguments.port), 115200ul, "the line while polling");
    CheckReadingsFit(demo, controls);

    // Start gave the focus on when it was disabled, and Stop takes its turn now.
    Check(FocusOf(demo.ThreadId()) == controls.btnQuit, "the focus moved on from Start");
    std::vector<std::pair<std::string, HWND>> stops;
    for (int k = 0; k < 8; ++k)
        stops.emplace_back("txtChannel(" + std::to_string(k) + ")", controls.txtChannel[k]);
    stops.insert(stops.end(), {{"btnStop", controls.btnStop},
                               {"txtComPort", controls.txtComPort},
                               {"btnQuit", controls.btnQuit}});
    CheckTabWalk(demo, stops);

    Press(controls.btnStop);
    WaitUntil([&] { return IsEnabled(controls.btnStart); }, "Start to be enabled by Stop");
    Check(!IsEnabled(controls.btnStop), "Idle: Stop disabled");
    CheckChannelsClear(controls);
    CheckEqual(LineBaudRate(arguments.port), portsOwnBaudRate, "the line after Stop closed it");

    StartAndWaitForReadings(controls, arguments);
    CheckEqual(LineBaudRate(arguments.port), 115200ul, "the line after Start again");

    PostMessageA(demo.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    CheckEqual(demo.WaitForExit(), 0, "exit status after the close box");
    return 0;
}

} // namespace inspect
