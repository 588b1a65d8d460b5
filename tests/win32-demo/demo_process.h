// The demo program started from beside this one, and waiting for what it shows.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace inspect {

// qm384_demo.exe in this program's own directory.
std::string DemoProgramPath();

// Waits until condition holds; a bound only catches a hang, and then the scenario fails.
bool WaitUntil(const std::function<bool()> &condition, const std::string &what);

class DemoProcess {
  public:
    // Starts qm384_demo.exe and waits for its main window.
    DemoProcess();
    ~DemoProcess();
    DemoProcess(const DemoProcess &) = delete;
    DemoProcess &operator=(const DemoProcess &) = delete;

    HWND Window() const { return window; }
    DWORD ThreadId() const { return process.dwThreadId; }
    // A top-level window of the demo with this title other than the main window, or nullptr.
    HWND TopLevelTitled(const std::string &title) const;
    // Waits for the program to end and gives its exit status, or -1 when it does not end.
    long WaitForExit();

  private:
    PROCESS_INFORMATION process{};
    HWND window = nullptr;
};

// Presses a button as a click would, without waiting for what the click starts.
void Press(HWND button);

} // namespace inspect
