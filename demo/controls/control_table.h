// The main window and its controls as data, shared by the Qt and the Win32 views. Places and
// sizes are in twips, measured from the top-left corner of the client area.
#pragma once

#include <string>
#include <vector>

namespace demo {

enum class ControlKind { Timer, Label, TextBox, CommandButton, ProgressBar };
enum class TextAlignment { Left, Right };

inline constexpr int notInArray = -1;
inline constexpr int noTabIndex = -1;

struct Control {
    std::string name; // the array's name for a member of a control array
    int index;        // within its array, or notInArray
    ControlKind kind;
    std::string text;
    int left, top, width, height;
    int tabIndex;
    TextAlignment alignment; // text boxes
    bool enabled;
    int rangeMin, rangeMax; // progress bars, whose value starts at rangeMin
    int intervalMs;         // the timer, which starts off
};

struct Form {
    std::string name;
    std::string title;
    int clientWidth, clientHeight;
};

// The names by which the views reach their controls.
namespace names {
inline constexpr const char *tmrPolling = "tmrPolling";
inline constexpr const char *lblComPort = "lblComPort";
inline constexpr const char *txtComPort = "txtComPort";
inline constexpr const char *btnStart = "btnStart";
inline constexpr const char *btnStop = "btnStop";
inline constexpr const char *btnQuit = "btnQuit";
inline constexpr const char *lblChannel = "lblChannel";
inline constexpr const char *txtChannel = "txtChannel";
inline constexpr const char *ProgressBar = "ProgressBar";
} // namespace names

const Form &MainForm();

// The timer first, then the other 29 controls in the order of their rows in the layout.
const std::vector<Control> &ControlTable();

// "txtChannel(3)": how a member of a control array is named.
std::string ArrayMemberName(const std::string &array, int index);

// The control's own name, or its name as a member of its array.
std::string DisplayName(const Control &control);

} // namespace demo
