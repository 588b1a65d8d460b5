#include "acquisition/stop_signal.h"

#include <windows.h>

namespace qm384::acquisition {
namespace {

std::atomic<bool> stop_requested{false};

BOOL WINAPI on_console_event(DWORD event) {
    // Only a service sees a logoff, anyone's: it is no reason to stop.
    if (event == CTRL_LOGOFF_EVENT)
        return FALSE;
    if (stop_requested.load() && event == CTRL_C_EVENT)
        return FALSE; // the second Ctrl-C: the default handler ends the program
    stop_requested.store(true);
    return TRUE;
}

} // namespace

std::atomic<bool> &stop_on_signals() {
    static const bool installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    (void)installed;
    return stop_requested;
}

void ignore_stop_signals() {
    SetConsoleCtrlHandler(nullptr, TRUE);
}

} // namespace qm384::acquisition
