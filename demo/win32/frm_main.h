// The main window: the controls of the table as Win32 children, and the view that the controller
// drives.
#pragma once

#include "demo/controller/controller.h"
#include "demo/controller/view.h"
#include "demo/controls/driven_controls.h"

#include <windows.h>

#include <string>

namespace demo {

class frmMain : public View {
  public:
    // At the system's dots per inch; hidden until Show.
    explicit frmMain(HINSTANCE instance);
    ~frmMain() override;
    frmMain(const frmMain &) = delete;
    frmMain &operator=(const frmMain &) = delete;

    void ConnectHandlers(Controller &controller) { handlers = &controller; }
    void Show(int showCommand);

    // Runs the window's messages with dialog-style keyboard handling until the window is closed.
    int RunMessageLoop();

    std::string PortText() override;
    void SetChannelText(int k, const std::string &text) override;
    void SetChannelBar(int k, int value) override;
    void SetStartEnabled(bool enabled) override;
    void SetStopEnabled(bool enabled) override;
    void SetTimerOn(bool on) override;
    void ShowError(const std::string &text) override;
    [[noreturn]] void ReportToolkitError(const std::string &text) override;
    [[noreturn]] void EndProgram() override;

  private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls(int dotsPerInch);
    void Clicked(HWND button);
    void Enable(HWND control, bool enabled);

    HWND window = nullptr;
    HFONT font = nullptr;
    Controller *handlers = nullptr;
    HWND focusedControl = nullptr; // given back when the window is activated again
    UINT timerIntervalMs = 0;

    DrivenControls<HWND, HWND, HWND> controls;
};

} // namespace demo
