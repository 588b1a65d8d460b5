#include "cli/terminal.h"

#include <cstdio>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace qm384::cli {
namespace {

termios saved;
bool keyboard_saved = false;

} // namespace

bool stderr_is_terminal() {
    return isatty(STDERR_FILENO) == 1;
}

bool stdout_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

FullScreen::FullScreen() {
    keyboard_saved = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (keyboard_saved) {
        termios raw = saved;
        // ISIG stays as it was, so Ctrl-C still raises a signal and does not arrive as a key.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    std::fputs(enter_full_screen, stdout);
    std::fflush(stdout);
}

FullScreen::~FullScreen() {
    std::fputs(leave_full_screen, stdout);
    std::fflush(stdout);
    if (keyboard_saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

int FullScreen::key(int timeout_ms) {
    pollfd p = {STDIN_FILENO, POLLIN, 0};
    unsigned char c = 0;
    if (poll(&p, 1, timeout_ms) == 1 && read(STDIN_FILENO, &c, 1) == 1)
        return c;
    return 0;
}

} // namespace qm384::cli
