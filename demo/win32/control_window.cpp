#include "control_window.h"

#include "twips.h"

#include <commctrl.h>

namespace demo {
namespace {

struct WindowKind {
    const char *className;
    DWORD style;
    DWORD extendedStyle;
};

WindowKind KindOf(const Control &control) {
    switch (control.kind) {
    case ControlKind::Label:
        // Each label is one line high: a caption that wrapped would lose its second line.
        return {"STATIC", SS_LEFTNOWORDWRAP, 0};
    case ControlKind::TextBox: {
        const DWORD side = control.alignment == TextAlignment::Right ? ES_RIGHT : ES_LEFT;
        return {"EDIT", side | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE};
    }
    case ControlKind::CommandButton:
        // A plain push button, so that Enter presses none.
        return {"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0};
    case ControlKind::ProgressBar:
        return {PROGRESS_CLASSA, 0, 0};
    case ControlKind::Timer:
        break;
    }
    return {nullptr, 0, 0};
}

} // namespace

HWND CreateControlWindow(const Control &control, int dotsPerInch, HWND parent, HFONT font) {
    const WindowKind kind = KindOf(control);
    if (kind.className == nullptr)
        return nullptr;
    const DWORD style = WS_CHILD | WS_VISIBLE | (control.enabled ? 0 : WS_DISABLED) | kind.style;
    HWND window = CreateWindowExA(
        kind.extendedStyle, kind.className, control.text.c_str(), style,
        TwipsToPixels(control.left, dotsPerInch), TwipsToPixels(control.top, dotsPerInch),
        TwipsToPixels(control.width, dotsPerInch), TwipsToPixels(control.height, dotsPerInch),
        parent, nullptr, GetModuleHandleA(nullptr), nullptr);
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (control.kind == ControlKind::TextBox)
        SendMessageA(window, EM_LIMITTEXT, 0, 0); // 0: as long as the system allows
    if (control.kind == ControlKind::ProgressBar) {
        SendMessageA(window, PBM_SETRANGE32, control.rangeMin, control.rangeMax);
        SendMessageA(window, PBM_SETPOS, control.rangeMin, 0);
    }
    return window;
}

} // namespace demo
