// The window and its controls as the demo opens them, and the keys that move between them.
#include "tests/win32-demo/demo_controls.h"
#include "tests/win32-demo/demo_process.h"
#include "tests/win32-demo/keyboard.h"
#include "tests/win32-demo/text_measure.h"
#include "tests/win32-demo/window_facts.h"

#include <commctrl.h>
#include <gtest/gtest.h>

namespace inspect {
namespace {

// Compares with the class name in the table, not the one the window reports, so an exact match is
// enough.
bool Is(const ExpectedControl &control, const char *className) {
    return control.className == className;
}

void CheckWindow(HWND window) {
    EXPECT_EQ(TextOf(window), "QM384 - 12bit USB ADC") << "title";
    const DWORD style = StyleOf(window);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. A window with only a border has one of
    // them, so both must be compared.
    EXPECT_TRUE((style & WS_CAPTION) == WS_CAPTION) << "the window has a title bar";
    EXPECT_TRUE((style & WS_SYSMENU) != 0) << "the window has a window menu and a close box";
    EXPECT_TRUE((style & WS_THICKFRAME) == 0) << "the border cannot be dragged";
    EXPECT_TRUE((style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) == 0)
        << "no minimise or maximise button";
    RECT client{};
    GetClientRect(window, &client);
    // A client rectangle starts at 0,0, so its right and bottom are already the width and height.
    EXPECT_EQ(PlaceText(client), "0,0 718x268") << "client area";
}

// Checks what the table does not list but the kind of control implies. The kind comes from the
// expected class, so a child of the wrong class is still measured against the settings it should
// have.
void CheckKindSettings(const ExpectedControl &expected, HWND child) {
    const DWORD style = StyleOf(child);
    const std::string name = expected.name;
    EXPECT_TRUE((style & WS_VISIBLE) != 0) << name + " is visible";
    const bool takesFocus = Is(expected, "Edit") || Is(expected, "Button");
    EXPECT_EQ((style & WS_TABSTOP) != 0, takesFocus) << name + " is a tab stop";
    if (Is(expected, "Edit")) {
        // The channel boxes hold numbers and are right-aligned; the port box is the one exception.
        // ES_LEFT is 0, so for that box neither alignment bit may be set.
        const bool right = name != "txtComPort";
        EXPECT_EQ(style & (ES_CENTER | ES_RIGHT), static_cast<DWORD>(right ? ES_RIGHT : ES_LEFT))
            << name + " alignment";
        EXPECT_TRUE((style & (ES_MULTILINE | ES_READONLY)) == 0)
            << name + " is single-line and editable";
        // 0x7FFFFFFE is what a single-line edit control reports once its limit is lifted. The
        // unsigned cast keeps a larger value such as 0xFFFFFFFF from turning negative and failing.
        EXPECT_TRUE(static_cast<unsigned long>(Ask(child, EM_GETLIMITTEXT)) >= 0x7FFFFFFEul)
            << name + " has no length limit";
    } else if (Is(expected, "Button")) {
        // The button type is a number in the low bits, not a set of flags, so it is masked out and
        // compared whole. BS_DEFPUSHBUTTON would differ here.
        EXPECT_EQ(style & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON))
            << name + " is a plain push button, not the default one";
    } else if (Is(expected, "Static")) {
        EXPECT_EQ(style & SS_TYPEMASK, static_cast<DWORD>(SS_LEFTNOWORDWRAP))
            << name + " is left-aligned on one line";
        EXPECT_TRUE((style & (WS_BORDER | SS_SUNKEN)) == 0) << name + " has no border";
    } else {
        // The table's one remaining class is the progress bar.
        EXPECT_TRUE((style & PBS_VERTICAL) == 0) << name + " is horizontal";
        // PBM_GETRANGE returns the low limit for TRUE and the high limit for FALSE. 4095 is the
        // largest 12-bit value, 2^12 - 1.
        EXPECT_EQ(Ask(child, PBM_GETRANGE, TRUE), 0) << name + " minimum";
        EXPECT_EQ(Ask(child, PBM_GETRANGE, FALSE), 4095) << name + " maximum";
        EXPECT_EQ(Ask(child, PBM_GETPOS), 0) << name + " value";
    }
}

void CheckControls(HWND window) {
    const std::vector<HWND> children = ChildrenOf(window);
    const std::vector<ExpectedControl> &expected = ExpectedControls();
    EXPECT_EQ(children.size(), expected.size()) << "children of the main window";
    // Stops at the shorter list, so that a missing or extra child fails the count above and the
    // others are still compared.
    for (std::size_t i = 0; i < children.size() && i < expected.size(); ++i) {
        const ExpectedControl &control = expected[i];
        HWND child = children[i];
        // Window class names ignore case, so "EDIT" and "Edit" name the same class.
        EXPECT_TRUE(lstrcmpiA(ClassOf(child).c_str(), control.className.c_str()) == 0)
            << control.name + " is a " + control.className + " at tab position " +
                   std::to_string(i) + ", not a " + ClassOf(child);
        EXPECT_EQ(TextOf(child), control.text) << control.name + " text";
        EXPECT_EQ(PlaceText(PlaceOf(child)), PlaceText(control.place)) << control.name + " place";
        EXPECT_EQ(IsEnabled(child), control.enabled) << control.name + " enabled";
        CheckKindSettings(control, child);
    }
}

// Each text in MS Sans Serif at 8 points, the face itself and not a stand-in, and within its
// control.
void CheckTextsFit(HWND window, DWORD threadId) {
    const std::map<HWND, TextMeasure> measures = MeasureTexts(window, threadId);
    const std::vector<HWND> children = ChildrenOf(window);
    for (std::size_t i = 0; i < children.size() && i < ExpectedControls().size(); ++i) {
        const ExpectedControl &control = ExpectedControls()[i];
        // Bars show no text, so there is nothing to measure.
        if (Is(control, "msctls_progress32"))
            continue;
        const auto found = measures.find(children[i]);
        if (found == measures.end()) {
            ADD_FAILURE() << "no text measure for " << control.name;
            continue;
        }
        const TextMeasure &m = found->second;
        EXPECT_EQ(m.face, "MS Sans Serif") << control.name + " font face";
        // 8 points at 96 dots per inch are 8 * 96 / 72 = 10.67, rounded to 11 pixels. The minus
        // sign means the height of the characters without internal leading.
        EXPECT_EQ(m.fontHeight, -11) << control.name + " font height (8 points at 96 dpi)";
        EXPECT_TRUE(m.fontWeight < FW_BOLD) << control.name + " font is not bold";
        EXPECT_TRUE(m.text.cx <= m.room.cx && m.text.cy <= m.room.cy)
            << control.name + " text " + std::to_string(m.text.cx) + "x" +
                   std::to_string(m.text.cy) + " fits its room " + std::to_string(m.room.cx) + "x" +
                   std::to_string(m.room.cy) + " in " + m.face;
    }
}

// Neither key presses a button from the port box, nor Escape from a button, which Enter presses
// as the platform's dialog keys do. Tab comes after them in the same queue, so once the focus has
// moved on they have been handled.
void CheckEnterAndEscapePressNothing(const DemoProcess &demo, const DemoControls &controls) {
    // The order matters: the focus must be in txtComPort on entry, and the Tab that ends the first
    // row moves it to btnStart, where the second row begins.
    const std::vector<std::pair<HWND, std::vector<WPARAM>>> keysAt = {
        {controls.txtComPort, {VK_RETURN, VK_ESCAPE}},
        {controls.btnStart, {VK_ESCAPE}},
    };
    for (const auto &[focus, keys] : keysAt) {
        for (WPARAM key : keys)
            PostKey(focus, key);
        PostKey(focus, VK_TAB);
        WaitUntil([&] { return FocusOf(demo.ThreadId()) != focus; }, "Tab after the keys");
    }
    // A start from the port box would show up as an error box or as a change in the two buttons,
    // so both are looked at.
    EXPECT_EQ(demo.TopLevelTitled("Error"), nullptr) << "Enter and Escape start nothing";
    EXPECT_TRUE(IsEnabled(controls.btnStart) && !IsEnabled(controls.btnStop)) << "still Idle";
}

} // namespace

// Runs from the static look to the keys, because each step relies on the one before: the handles
// need the right z-order, the Tab walk needs the focus in txtComPort, and the Enter and Escape
// check needs the walk to have come back there. Quit comes last since it ends the demo.
TEST(DemoLayout, WindowControlsFontsAndKeys) {
    DemoProcess demo;
    HWND window = demo.Window();
    ASSERT_NE(window, nullptr);
    CheckWindow(window);
    CheckControls(window);
    const DemoControls controls = ControlsOf(window);
    if (HasFailure())
        return; // the rest finds the controls by their z-order
    CheckTextsFit(window, demo.ThreadId());
    EXPECT_EQ(FocusOf(demo.ThreadId()), controls.txtComPort) << "the focus starts in txtComPort";

    // Labels and bars take no focus, and disabled Stop is passed over.
    std::vector<std::pair<std::string, HWND>> stops = {{"btnStart", controls.btnStart},
                                                       {"btnQuit", controls.btnQuit}};
    // After Quit the walk takes the eight boxes, skips the labels, the bars and Stop, and wraps
    // round to the first control.
    for (int k = 0; k < 8; ++k)
        stops.emplace_back("txtChannel(" + std::to_string(k) + ")", controls.txtChannel[k]);
    stops.emplace_back("txtComPort", controls.txtComPort);
    CheckTabWalk(demo, stops);
    CheckEnterAndEscapePressNothing(demo, controls);

    // Press only posts the click, so WaitForExit is what waits for it to take effect.
    Press(controls.btnQuit);
    EXPECT_EQ(demo.WaitForExit(), 0) << "exit status after Quit";
}

} // namespace inspect
