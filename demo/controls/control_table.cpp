#include "demo/controls/control_table.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace demo {
namespace {

// What every kind has; each factory below adds what its kind needs.
Control Shown(ControlKind kind, Role role, int index, std::string text, Place place, int tabIndex) {
    Control control{};
    control.kind = kind;
    control.role = role;
    control.index = index;
    control.text = std::move(text);
    control.place = place;
    control.tabIndex = tabIndex;
    return control;
}

// Leaves tabIndex at noTabIndex, which is what keeps the timer out of ControlsInTabOrder.
Control Timer(Role role, int intervalMs) {
    Control control{};
    control.kind = ControlKind::Timer;
    control.role = role;
    control.enabled = false;
    control.intervalMs = intervalMs;
    return control;
}

Control Label(Role role, int index, std::string text, Place place, int tabIndex) {
    return Shown(ControlKind::Label, role, index, std::move(text), place, tabIndex);
}

Control TextBox(Role role, int index, std::string text, TextAlignment alignment, Place place,
                int tabIndex) {
    Control control = Shown(ControlKind::TextBox, role, index, std::move(text), place, tabIndex);
    control.alignment = alignment;
    return control;
}

Control CommandButton(Role role, std::string text, Place place, int tabIndex) {
    return Shown(ControlKind::CommandButton, role, notInArray, std::move(text), place, tabIndex);
}

Control ProgressBar(Role role, int index, int rangeMin, int rangeMax, Place place, int tabIndex) {
    Control control = Shown(ControlKind::ProgressBar, role, index, "", place, tabIndex);
    control.rangeMin = rangeMin;
    control.rangeMax = rangeMax;
    return control;
}

// Works on its own copy, so it can wrap any factory's result inside the table's initializer list.
Control Disabled(Control control) {
    control.enabled = false;
    return control;
}

std::vector<Control> BuildTable() {
    // The timer must stay first, because PollingTimer returns the front element.
    std::vector<Control> table = {
        Timer(Role::tmrPolling, 100),
        Label(Role::lblComPort, notInArray, "ComPort Number", {720, 360, 1335, 255}, 1),
        TextBox(Role::txtComPort, notInArray, "1", TextAlignment::Left, {960, 720, 615, 285}, 0),
        CommandButton(Role::btnStart, "Start", {480, 1320, 1575, 495}, 2),
        Disabled(CommandButton(Role::btnStop, "Stop", {480, 2160, 1575, 495}, 28)),
        CommandButton(Role::btnQuit, "Quit", {480, 3000, 1575, 495}, 3),
    };
    // Row k starts at the port box's top and lies 360 twips below row k-1.
    for (int k = 0; k < channelRows; ++k) {
        // The last row, k = 7, starts at 720 + 2520 = 3240, so its 285 twips high text box ends at
        // 3525, inside the client height of 4020.
        const int top = 720 + 360 * k;
        // The tab indexes run in blocks of eight: text boxes 4 to 11, labels 12 to 19, bars 20 to
        // 27. With 0 to 3 and 28 above, each index from 0 to 28 is used once; more rows would make
        // the blocks overlap.
        table.push_back(Label(Role::lblChannel, k, "Channel N" + std::to_string(k + 1) + ", mV",
                              {2280, top, 1215, 255}, 12 + k));
        table.push_back(
            TextBox(Role::txtChannel, k, "", TextAlignment::Right, {3600, top, 855, 285}, 4 + k));
        table.push_back(ProgressBar(Role::ProgressBar, k, 0, 4095, {4680, top, 5655, 255}, 20 + k));
    }
    return table;
}

// In the order of the roles.
constexpr const char *roleNames[] = {"tmrPolling", "lblComPort", "txtComPort",
                                     "btnStart",   "btnStop",    "btnQuit",
                                     "lblChannel", "txtChannel", "ProgressBar"};
// Catches a role added at the end without a name, but not two names in the wrong order.
static_assert(std::size(roleNames) == static_cast<std::size_t>(Role::ProgressBar) + 1);

} // namespace

const Form &MainForm() {
    static const Form form{"frmMain", "QM384 - 12bit USB ADC", 10770, 4020};
    return form;
}

const std::vector<Control> &ControlTable() {
    static const std::vector<Control> table = BuildTable();
    return table;
}

const Control &PollingTimer() {
    return ControlTable().front();
}

std::vector<const Control *> ControlsInTabOrder() {
    std::vector<const Control *> inTabOrder;
    for (const Control &control : ControlTable())
        if (control.tabIndex != noTabIndex)
            inTabOrder.push_back(&control);
    // std::sort does not keep the order of equal elements, so the tab indexes have to be distinct.
    std::sort(inTabOrder.begin(), inTabOrder.end(),
              [](const Control *a, const Control *b) { return a->tabIndex < b->tabIndex; });
    return inTabOrder;
}

// The index shown counts from 0, while the label text counts from 1: lblChannel(3) reads "Channel
// N4, mV".
std::string DisplayName(const Control &control) {
    const std::string name = roleNames[static_cast<int>(control.role)];
    return control.index == notInArray ? name : name + "(" + std::to_string(control.index) + ")";
}

} // namespace demo
