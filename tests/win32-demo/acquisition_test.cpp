// Start on the simulator's port, the readings on screen, Stop, Start again, the close box.
#include "tests/support/sim_process.h"
#include "tests/win32-demo/demo_controls.h"
#include "tests/win32-demo/demo_process.h"
#include "tests/win32-demo/keyboard.h"
#include "tests/win32-demo/readings.h"
#include "tests/win32-demo/text_measure.h"
#include "tests/win32-demo/window_facts.h"

#include <gtest/gtest.h>

namespace inspect {
namespace {

constexpr int port = support::sim_port;

void StartAndWaitForReadings(const DemoControls &controls) {
    SetText(controls.txtComPort, std::to_string(port));
    Press(controls.btnStart);
    WaitUntil([&] { return ShowsReadings(controls, servedValues); }, "the readings");
}

// The widest reading must fit its box as well.
void CheckReadingsFit(const DemoProcess &demo, const DemoControls &controls) {
    const std::map<HWND, TextMeasure> measures = MeasureTexts(demo.Window(), demo.ThreadId());
    for (int k = 0; k < 8; ++k) {
        const auto found = measures.find(controls.txtChannel[k]);
        EXPECT_TRUE(found != measures.end() && found->second.text.cx <= found->second.room.cx)
            << "the reading fits txtChannel(" << k << ")";
    }
}

// The port's own rate, which the driver saves on open and hands back on close.
constexpr DWORD portsOwnBaudRate = 9600;

} // namespace

TEST(DemoAcquisition, PollsStopsStartsAgainAndEndsByTheCloseBox) {
    support::SimProcess sim(SimOptionsServing(servedValues));
    DemoProcess demo;
    ASSERT_NE(demo.Window(), nullptr);
    const DemoControls controls = ControlsOf(demo.Window());
    SetLineBaudRate(port, portsOwnBaudRate);

    StartAndWaitForReadings(controls);
    CheckReadingsShown(controls, servedValues);
    EXPECT_TRUE(!IsEnabled(controls.btnStart) && IsEnabled(controls.btnStop))
        << "Polling: Start disabled, Stop enabled";
    EXPECT_EQ(LineBaudRate(port), 115200ul) << "the line while polling";
    CheckReadingsFit(demo, controls);

    // Start gave the focus on when it was disabled, and Stop takes its turn now.
    EXPECT_EQ(FocusOf(demo.ThreadId()), controls.btnQuit) << "the focus moved on from Start";
    std::vector<std::pair<std::string, HWND>> stops;
    for (int k = 0; k < 8; ++k)
        stops.emplace_back("txtChannel(" + std::to_string(k) + ")", controls.txtChannel[k]);
    stops.insert(stops.end(), {{"btnStop", controls.btnStop},
                               {"txtComPort", controls.txtComPort},
                               {"btnQuit", controls.btnQuit}});
    CheckTabWalk(demo, stops);

    Press(controls.btnStop);
    WaitUntil([&] { return IsEnabled(controls.btnStart); }, "Start to be enabled by Stop");
    EXPECT_FALSE(IsEnabled(controls.btnStop)) << "Idle: Stop disabled";
    CheckChannelsClear(controls);
    EXPECT_EQ(LineBaudRate(port), portsOwnBaudRate) << "the line after Stop closed it";

    StartAndWaitForReadings(controls);
    EXPECT_EQ(LineBaudRate(port), 115200ul) << "the line after Start again";

    PostMessageA(demo.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(demo.WaitForExit(), 0) << "exit status after the close box";
}

} // namespace inspect
