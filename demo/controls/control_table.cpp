#include "control_table.h"

namespace demo {
namespace {

constexpr int channelRows = 8;

std::vector<Control> BuildTable() {
    using K = ControlKind;
    using A = TextAlignment;
    std::vector<Control> table = {
        {names::tmrPolling, notInArray, K::Timer, "", 0, 0, 0, 0, noTabIndex, A::Left, false, 0, 0,
         100},
        {names::lblComPort, notInArray, K::Label, "ComPort Number", 720, 360, 1335, 255, 1, A::Left,
         true, 0, 0, 0},
        {names::txtComPort, notInArray, K::TextBox, "1", 960, 720, 615, 285, 0, A::Left, true, 0, 0,
         0},
        {names::btnStart, notInArray, K::CommandButton, "Start", 480, 1320, 1575, 495, 2, A::Left,
         true, 0, 0, 0},
        {names::btnStop, notInArray, K::CommandButton, "Stop", 480, 2160, 1575, 495, 28, A::Left,
         false, 0, 0, 0},
        {names::btnQuit, notInArray, K::CommandButton, "Quit", 480, 3000, 1575, 495, 3, A::Left,
         true, 0, 0, 0},
    };
    // Row k starts at the port box's top and lies 360 twips below row k-1.
    for (int k = 0; k < channelRows; ++k) {
        const int top = 720 + 360 * k;
        table.push_back({names::lblChannel, k, K::Label,
                         "Channel N" + std::to_string(k + 1) + ", mV", 2280, top, 1215, 255, 12 + k,
                         A::Left, true, 0, 0, 0});
        table.push_back({names::txtChannel, k, K::TextBox, "", 3600, top, 855, 285, 4 + k, A::Right,
                         true, 0, 0, 0});
        table.push_back({names::ProgressBar, k, K::ProgressBar, "", 4680, top, 5655, 255, 20 + k,
                         A::Left, true, 0, 4095, 0});
    }
    return table;
}

} // namespace

const Form &MainForm() {
    static const Form form{"frmMain", "QM384 - 12bit USB ADC", 10770, 4020};
    return form;
}

const std::vector<Control> &ControlTable() {
    static const std::vector<Control> table = BuildTable();
    return table;
}

std::string ArrayMemberName(const std::string &array, int index) {
    return array + "(" + std::to_string(index) + ")";
}

std::string DisplayName(const Control &control) {
    return control.index == notInArray ? control.name
                                       : ArrayMemberName(control.name, control.index);
}

} // namespace demo
