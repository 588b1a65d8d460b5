// The main window and its controls as data, shared by the Qt and the Win32 views. Places and
// sizes are in twips, measured from the top-left corner of the client area.
#pragma once

#include <string>
#include <vector>

namespace demo {

enum class ControlKind { Timer, Label, TextBox, CommandButton, ProgressBar };
enum class TextAlignment { Left, Right };

// What a control is for, named as the control is; the members of an array share its role.
enum class Role {
    tmrPolling,
    lblComPort,
    txtComPort,
    btnStart,
    btnStop,
    btnQuit,
    lblChannel,
    txtChannel,
    ProgressBar,
};

inline constexpr int channelRows = 8;
inline constexpr int notInArray = -1;
inline constexpr int noTabIndex = -1;

struct Place {
    int left, top, width, height;
};

struct Control {
    ControlKind kind;
    Role role;
    int index = notInArray; // within its array
    std::string text;
    Place place{};
    int tabIndex = noTabIndex;
    TextAlignment alignment = TextAlignment::Left; // text boxes
    bool enabled = true;
    int rangeMin = 0, rangeMax = 0; // progress bars, whose value starts at rangeMin
    int intervalMs = 0;             // the timer, which starts off
};

struct Form {
    std::string name;
    std::string title;
    int clientWidth, clientHeight;
};

const Form &MainForm();

// The timer first, then the other 29 controls in the order of their rows in the layout.
const std::vector<Control> &ControlTable();

const Control &PollingTimer();

// The 29 controls other than the timer, by tab index: the order in which a view creates them, so
// that its toolkit's own focus order is the tab order.
std::vector<const Control *> ControlsInTabOrder();

// The control's own name, or its name as a member of its array: "txtChannel(3)".
std::string DisplayName(const Control &control);

} // namespace demo
