#include "demo/win32/control_window.h"

#include "demo/controls/twips.h"

#include <commctrl.h>

namespace demo {

HWND ControlWindows::Child(const Control &control, const char *className, DWORD style,
                           DWORD extendedStyle) const {
    const Place &place = control.place;
    style |= WS_CHILD | WS_VISIBLE | (control.enabled ? 0 : WS_DISABLED);
    HWND window = CreateWindowExA(
        extendedStyle, className, control.text.c_str(), style,
        TwipsToPixels(place.left, dotsPerInch), TwipsToPixels(place.top, dotsPerInch),
        TwipsToPixels(place.width, dotsPerInch), TwipsToPixels(place.height, dotsPerInch), parent,
        nullptr, GetModuleHandleA(nullptr), nullptr);
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return window;
}

// Each label is one line high: a caption that wrapped would lose its second line.
HWND ControlWindows::Label(const Control &control) const {
    return Child(control, "STATIC", SS_LEFTNOWORDWRAP, 0);
}

HWND ControlWindows::TextBox(const Control &control) const {
    const DWORD side = control.alignment == TextAlignment::Right ? ES_RIGHT : ES_LEFT;
    HWND box = Child(control, "EDIT", side | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
    SendMessageA(box, EM_LIMITTEXT, 0, 0); // 0: as long as the system allows
    return box;
}

// A plain push button, so that Enter presses none.
HWND ControlWindows::CommandButton(const Control &control) const {
    return Child(control, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0);
}

HWND ControlWindows::ProgressBar(const Control &control) const {
    HWND bar = Child(control, PROGRESS_CLASSA, 0, 0);
    SendMessageA(bar, PBM_SETRANGE32, control.rangeMin, control.rangeMax);
    SendMessageA(bar, PBM_SETPOS, control.rangeMin, 0);
    return bar;
}

} // namespace demo
