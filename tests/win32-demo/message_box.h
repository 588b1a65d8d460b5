// A message box of the demo as the user sees it.
#pragma once

#include "tests/win32-demo/demo_process.h"

#include <windows.h>

#include <string>
#include <vector>

namespace inspect {

struct MessageBoxFacts {
    std::string text;
    std::vector<std::string> buttons; // the texts of the buttons shown
    bool showsIcon = false;
};

// Waits for a message box of the demo with this title; nullptr when none comes.
HWND WaitForMessageBox(const DemoProcess &demo, const std::string &title);
MessageBoxFacts ReadMessageBox(HWND box);
// Checks that the box shows text with OK alone and no icon, then presses OK.
void CheckAndDismissError(HWND box, const std::string &text);

} // namespace inspect
