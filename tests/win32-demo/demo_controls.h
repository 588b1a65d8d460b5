// The demo's 29 controls as its window must hold them at 96 dots per inch: in tab order, which
// is also their z-order.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

namespace inspect {

struct ExpectedControl {
    std::string name;
    std::string className;
    std::string text;
    RECT place; // left, top, width, height in pixels
    bool enabled;
};

const std::vector<ExpectedControl> &ExpectedControls();

struct DemoControls {
    HWND txtComPort = nullptr;
    HWND btnStart = nullptr;
    HWND btnStop = nullptr;
    HWND btnQuit = nullptr;
    std::array<HWND, 8> txtChannel{};
    std::array<HWND, 8> ProgressBar{};
};

// The children of the main window by name, taken from their z-order.
DemoControls ControlsOf(HWND window);

} // namespace inspect
