// A reading that fails: its message, the last good readings under it, and the end.
#include "tests/support/sim_process.h"
#include "tests/win32-demo/demo_controls.h"
#include "tests/win32-demo/demo_process.h"
#include "tests/win32-demo/message_box.h"
#include "tests/win32-demo/readings.h"
#include "tests/win32-demo/window_facts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace inspect {
namespace {

struct Failure {
    const char *fault;   // how the simulator misbehaves
    const char *message; // what the driver makes of it
    const char *name;    // the test's
};

void PrintTo(const Failure &failure, std::ostream *out) {
    *out << failure.fault;
}

class DemoReadFailure : public testing::TestWithParam<Failure> {};

TEST_P(DemoReadFailure, ShowsItsMessageOverTheLastGoodReadingsAndEnds) {
    std::vector<std::string> options = SimOptionsServing(servedValues);
    options.insert(options.end(), {"--fault", GetParam().fault, "--fault-after", "2"});
    support::SimProcess sim(options);
    DemoProcess demo;
    ASSERT_NE(demo.Window(), nullptr);
    const DemoControls controls = ControlsOf(demo.Window());

    SetText(controls.txtComPort, std::to_string(support::sim_port));
    Press(controls.btnStart);
    HWND box = WaitForMessageBox(demo, "Error");
    // The simulator answered well before it failed; the failed reading changes nothing.
    CheckReadingsShown(controls, servedValues);
    CheckAndDismissError(box, GetParam().message);
    EXPECT_EQ(demo.WaitForExit(), 0) << "exit status after a failed reading";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DemoReadFailure,
    testing::Values(Failure{"bad-checksum", "Control sum error", "BadChecksum"},
                    Failure{"short", "Rx error", "ShortReply"}),
    [](const testing::TestParamInfo<Failure> &info) { return std::string(info.param.name); });

} // namespace
} // namespace inspect
