// The controls that the controller drives, as a view holds them: by role, and the members of the
// arrays by index, each under its toolkit's own handle for the control's kind.
#pragma once

#include "demo/controls/control_table.h"

#include <array>

namespace demo {

template <typename Box, typename Button, typename Bar> struct DrivenControls {
    Box txtComPort{};
    Button btnStart{}, btnStop{}, btnQuit{};
    std::array<Box, channelRows> txtChannel{};
    std::array<Bar, channelRows> ProgressBar{};

    Box &TextBox(int index) { return index == notInArray ? txtComPort : txtChannel[index]; }
    Button &CommandButton(Role role) {
        return role == Role::btnStart ? btnStart : role == Role::btnStop ? btnStop : btnQuit;
    }
};

// Makes the 29 controls other than the timer in tab order, each by the factory for its kind
// (Label, TextBox, CommandButton, ProgressBar), and keeps what the controller drives. Labels only
// show their text.
template <typename Factories, typename Box, typename Button, typename Bar>
void CreateInTabOrder(Factories &&make, DrivenControls<Box, Button, Bar> &controls) {
    for (const Control *control : ControlsInTabOrder()) {
        switch (control->kind) {
        case ControlKind::Label:
            make.Label(*control);
            break;
        case ControlKind::TextBox:
            controls.TextBox(control->index) = make.TextBox(*control);
            break;
        case ControlKind::CommandButton:
            controls.CommandButton(control->role) = make.CommandButton(*control);
            break;
        case ControlKind::ProgressBar:
            controls.ProgressBar[control->index] = make.ProgressBar(*control);
            break;
        case ControlKind::Timer:
            break;
        }
    }
}

} // namespace demo
