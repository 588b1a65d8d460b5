#include "tests/win32-demo/readings.h"

#include "tests/win32-demo/window_facts.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>

namespace inspect {

std::vector<std::string> SimOptionsServing(const std::array<int, 8> &values) {
    std::string list;
    // The comma goes before each value but the first: 1, 2, 3 become "1,2,3".
    for (int value : values)
        list += (list.empty() ? "" : ",") + std::to_string(value);
    return {"--instant", "--values", list};
}

std::string ReadingText(int value) {
    // The sign is written apart from the digits, hence the absolute value: -12 gives "-12", 0
    // gives " 0" and 100 gives " 100".
    return (value < 0 ? "-" : " ") + std::to_string(std::abs(value));
}

bool ShowsReadings(const DemoControls &controls, const std::array<int, 8> &values) {
    for (int k = 0; k < 8; ++k)
        if (TextOf(controls.txtChannel[k]) != ReadingText(values[k]))
            return false;
    return true;
}

// Box and bar can rightly differ: for -12 the box reads "-12" while the bar stands at 0.
void CheckReadingsShown(const DemoControls &controls, const std::array<int, 8> &values) {
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(TextOf(controls.txtChannel[k]), ReadingText(values[k]))
            << "txtChannel(" << k << ")";
        // The bar holds a value outside its range at the nearer end.
        EXPECT_EQ(Ask(controls.ProgressBar[k], PBM_GETPOS), std::clamp(values[k], 0, 4095))
            << "ProgressBar(" << k << ")";
    }
}

void CheckChannelsClear(const DemoControls &controls) {
    for (int k = 0; k < 8; ++k) {
        // A clear box is empty; " 0" would be a reading of zero.
        EXPECT_EQ(TextOf(controls.txtChannel[k]), "") << "txtChannel(" << k << ")";
        EXPECT_EQ(Ask(controls.ProgressBar[k], PBM_GETPOS), 0) << "ProgressBar(" << k << ")";
    }
}

namespace {

HANDLE OpenPort(int port) {
    // The device prefix is what lets numbers above 9 open, as plain names stop at COM9.
    const std::string path = "\\\\.\\COM" + std::to_string(port);
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

} // namespace

DWORD LineBaudRate(int port) {
    HANDLE handle = OpenPort(port);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    DCB settings{};
    settings.DCBlength = sizeof settings;
    // A failed query gives 0, the same as a port that does not open.
    const DWORD baudRate = GetCommState(handle, &settings) ? settings.BaudRate : 0;
    CloseHandle(handle);
    return baudRate;
}

void SetLineBaudRate(int port, DWORD baudRate) {
    HANDLE handle = OpenPort(port);
    bool done = false;
    if (handle != INVALID_HANDLE_VALUE) {
        DCB settings{};
        settings.DCBlength = sizeof settings;
        // The current settings are read first so that only the baud rate changes when they are
        // written back.
        if (GetCommState(handle, &settings)) {
            settings.BaudRate = baudRate;
            done = SetCommState(handle, &settings) != FALSE;
        }
        CloseHandle(handle);
    }
    EXPECT_TRUE(done) << "the port takes " << baudRate << " baud";
}

} // namespace inspect
