#include "tests/win32-demo/demo_process.h"

#include <gtest/gtest.h>

#include <string>

namespace inspect {
namespace {

constexpr DWORD hangBoundMs = 30000;
constexpr const char *windowTitle = "QM384 - 12bit USB ADC";

// Xvfb runs no window manager: Wine then draws the frames itself, as Windows would, so that a
// screenshot shows the caption.
void LetWineDrawFrames() {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // The size of 2 counts the terminating zero of "N".
    RegSetValueExA(key, "Decorated", 0, REG_SZ, reinterpret_cast<const BYTE *>("N"), 2);
    RegCloseKey(key);
}

// Passed through EnumWindows to MatchTopLevel as its LPARAM: the first three fields are the
// criteria, and found is the result, which stays null without a match.
struct Search {
    DWORD processId;
    std::string title;
    HWND except;
    HWND found;
};

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM lParam) {
    auto *search = reinterpret_cast<Search *>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    char title[256] = "";
    GetWindowTextA(window, title, sizeof title);
    if (processId == search->processId && window != search->except && search->title == title &&
        IsWindowVisible(window)) {
        search->found = window;
        // FALSE stops the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

} // namespace

std::string DemoProgramPath() {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string beside(path);
    // Without a backslash find_last_of gives npos, and npos + 1 is 0, so the bare file name
    // remains.
    return beside.substr(0, beside.find_last_of('\\') + 1) + "qm384_demo.exe";
}

bool WaitUntil(const std::function<bool()> &condition, const std::string &what) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        // The unsigned subtraction stays right when the tick count wraps to 0 during the wait.
        if (GetTickCount() - start > hangBoundMs) {
            ADD_FAILURE() << "gave up waiting for " << what;
            return false;
        }
        MSG message;
        // Keeps this thread's own messages moving while it polls.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(20);
    }
    return true;
}

DemoProcess::DemoProcess() {
    LetWineDrawFrames();
    std::string commandLine = "\"" + DemoProgramPath() + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "cannot start " << commandLine;
        return;
    }
    WaitUntil(
        [this] {
            Search search{process.dwProcessId, windowTitle, nullptr, nullptr};
            EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
            window = search.found;
            return window != nullptr;
        },
        "the main window");
}

DemoProcess::~DemoProcess() {
    if (process.hProcess == nullptr)
        return;
    // A timeout of 0 only asks whether the demo is still running.
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(process.hProcess, 255);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

HWND DemoProcess::TopLevelTitled(const std::string &title) const {
    Search search{process.dwProcessId, title, window, nullptr};
    EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

long DemoProcess::WaitForExit() {
    if (WaitForSingleObject(process.hProcess, hangBoundMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the demo did not end";
        return -1;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<long>(status);
}

void Press(HWND button) {
    PostMessageA(button, BM_CLICK, 0, 0);
}

} // namespace inspect
