// The terminal, as far as the tool needs it: whether stderr is one, and a full
// screen with keys read one at a time, handed back as it was found.
#pragma once

namespace qm384::cli {

bool stderr_is_terminal();
bool stdout_is_terminal();

// The same escapes on both platforms: the alternate screen with the cursor hidden, cleared,
// and back.
inline constexpr char enter_full_screen[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
inline constexpr char leave_full_screen[] = "\x1b[?25h\x1b[?1049l";

class FullScreen {
  public:
    // Switches stdout to the alternate screen, hides the cursor, and reads the
    // keyboard unbuffered, without echo.
    FullScreen();
    // Hands back the screen, the cursor and the keyboard's settings.
    ~FullScreen();
    FullScreen(const FullScreen &) = delete;
    FullScreen &operator=(const FullScreen &) = delete;

    // Waits up to timeout_ms for a key; the key, or 0 when none came.
    int key(int timeout_ms);
};

} // namespace qm384::cli
