#include "demo/win32/frm_main.h"

#include "demo/controls/control_table.h"
#include "demo/controls/twips.h"
#include "demo/win32/control_window.h"
#include "demo/win32/dialog_font.h"

#include <commctrl.h>

#include <cstdlib>

namespace demo {
namespace {

constexpr const char *windowClassName = "frmMain";
constexpr UINT_PTR pollingTimerId = 1;

// A thin border that cannot be dragged, a window menu and a close box; no minimise or maximise
// button.
constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

// The message box of an error the toolkit raises itself carries the program's name.
constexpr const char *programTitle = "qm384_demo";

int SystemDotsPerInch() {
    HDC screen = GetDC(nullptr);
    const int dotsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dotsPerInch;
}

void RegisterWindowClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = windowClassName;
    RegisterClassExA(&windowClass);
}

} // namespace

frmMain::frmMain(HINSTANCE instance) {
    const int dotsPerInch = SystemDotsPerInch();
    const Form &form = MainForm();
    RegisterWindowClass(instance, WindowProcedure);
    RECT frame{0, 0, TwipsToPixels(form.clientWidth, dotsPerInch),
               TwipsToPixels(form.clientHeight, dotsPerInch)};
    AdjustWindowRectEx(&frame, windowStyle, FALSE, 0);
    CreateWindowExA(0, windowClassName, form.title.c_str(), windowStyle, CW_USEDEFAULT,
                    CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                    nullptr, instance, this);
    font = CreateDialogFont(dotsPerInch);
    CreateControls(dotsPerInch);
}

frmMain::~frmMain() {
    if (window != nullptr)
        DestroyWindow(window);
    DeleteObject(font);
}

// Children are made in tab order, so that the z-order the dialog keys follow is the tab order.
void frmMain::CreateControls(int dotsPerInch) {
    timerIntervalMs = static_cast<UINT>(PollingTimer().intervalMs);
    CreateInTabOrder(ControlWindows(window, font, dotsPerInch), controls);
    focusedControl = controls.txtComPort; // the first in tab order
}

void frmMain::Show(int showCommand) {
    ShowWindow(window, showCommand);
    UpdateWindow(window);
}

int frmMain::RunMessageLoop() {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageA(window, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

LRESULT CALLBACK frmMain::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto *self =
            static_cast<frmMain *>(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams);
        self->window = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto *self = reinterpret_cast<frmMain *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT frmMain::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // Only a button's own click: the dialog keys send IDOK and IDCANCEL from no control.
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0)
            Clicked(reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_TIMER:
        if (wParam == pollingTimerId && handlers != nullptr)
            handlers->PollingTick();
        return 0;
    case WM_ACTIVATE:
        // A plain window would take the focus itself; keep it in the control that had it.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window, focus))
                focusedControl = focus;
        } else if (focusedControl != nullptr) {
            SetFocus(focusedControl);
        }
        return 0;
    case WM_DESTROY:
        window = nullptr;
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void frmMain::Clicked(HWND button) {
    if (handlers == nullptr)
        return;
    if (button == controls.btnStart)
        handlers->StartClick();
    else if (button == controls.btnStop)
        handlers->StopClick();
    else if (button == controls.btnQuit)
        handlers->QuitClick();
}

std::string frmMain::PortText() {
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(controls.txtComPort)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextA(controls.txtComPort, text.data(), static_cast<int>(text.size()))));
    return text;
}

void frmMain::SetChannelText(int k, const std::string &text) {
    SetWindowTextA(controls.txtChannel[k], text.c_str());
}

// The bar holds a value outside its range at the nearer end.
void frmMain::SetChannelBar(int k, int value) {
    SendMessageA(controls.ProgressBar[k], PBM_SETPOS, static_cast<WPARAM>(value), 0);
}

void frmMain::SetStartEnabled(bool enabled) {
    Enable(controls.btnStart, enabled);
}

void frmMain::SetStopEnabled(bool enabled) {
    Enable(controls.btnStop, enabled);
}

// A control that is disabled while it has the focus gives it to the next one in tab order;
// otherwise the focus would be nowhere and Tab would no longer move it.
void frmMain::Enable(HWND control, bool enabled) {
    if (!enabled && GetFocus() == control)
        SetFocus(GetNextDlgTabItem(window, control, FALSE));
    EnableWindow(control, enabled);
}

void frmMain::SetTimerOn(bool on) {
    if (on)
        SetTimer(window, pollingTimerId, timerIntervalMs, nullptr);
    else
        KillTimer(window, pollingTimerId);
}

void frmMain::ShowError(const std::string &text) {
    MessageBoxA(window, text.c_str(), "Error", MB_OK);
}

void frmMain::ReportToolkitError(const std::string &text) {
    MessageBoxA(window, text.c_str(), programTitle, MB_OK | MB_ICONERROR);
    ExitProcess(EXIT_FAILURE);
}

// The process goes at once, as the toolkit ends a program: no handler and no destructor runs.
void frmMain::EndProgram() {
    ExitProcess(EXIT_SUCCESS);
}

} // namespace demo
