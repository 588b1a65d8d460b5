// The channel boxes and bars of the demo against the values the simulator serves.
#pragma once

#include "tests/win32-demo/demo_controls.h"

#include <windows.h>

#include <array>
#include <string>
#include <vector>

namespace inspect {

// What the simulator serves in the tests that read: both ends of the range, beyond them and
// inside.
constexpr std::array<int, 8> servedValues = {4095, -12, 0, 2048, -32768, 100, 1000, 3000};

// The simulator's options to serve these values on every channel, answering at once.
std::vector<std::string> SimOptionsServing(const std::array<int, 8> &values);

// A sign position, a blank for zero and above, then the digits.
std::string ReadingText(int value);

bool ShowsReadings(const DemoControls &controls, const std::array<int, 8> &values);
void CheckReadingsShown(const DemoControls &controls, const std::array<int, 8> &values);
void CheckChannelsClear(const DemoControls &controls);

// The line's baud rate as a second handle on the port sees it, or 0 when the port cannot be
// opened. Wine lets such a handle in beside the demo's, so it sees the settings of the demo's
// driver while it holds the port, and the port's own ones once the driver hands them back.
DWORD LineBaudRate(int port);
void SetLineBaudRate(int port, DWORD baudRate);

} // namespace inspect
