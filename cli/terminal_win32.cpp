#include "cli/terminal.h"

#include <windows.h>

#include <conio.h>
#include <cstdio>
#include <io.h>

namespace qm384::cli {
namespace {

DWORD saved_mode = 0;
bool mode_saved = false;

} // namespace

bool stderr_is_terminal() {
    return _isatty(_fileno(stderr)) != 0;
}

bool stdout_is_terminal() {
    return _isatty(_fileno(stdout)) != 0;
}

FullScreen::FullScreen() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    mode_saved = GetConsoleMode(out, &saved_mode) != 0;
    if (mode_saved)
        SetConsoleMode(out, saved_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    std::fputs(enter_full_screen, stdout);
    std::fflush(stdout);
}

FullScreen::~FullScreen() {
    std::fputs(leave_full_screen, stdout);
    std::fflush(stdout);
    if (mode_saved)
        SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), saved_mode);
}

int FullScreen::key(int timeout_ms) {
    // Checks, then sleeps in 10 ms steps: a timeout of 50 gives six checks and five sleeps.
    for (int waited = 0;; waited += 10) {
        if (_kbhit())
            return _getch();
        if (waited >= timeout_ms)
            return 0;
        Sleep(10);
    }
}

} // namespace qm384::cli
