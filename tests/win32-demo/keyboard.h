// Keys as the demo's thread receives them from the keyboard: posted to the focused window.
#pragma once

#include "tests/win32-demo/demo_process.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace inspect {

void PostKey(HWND focus, WPARAM virtualKey);

// Presses Tab once per expected stop and checks where the focus lands each time.
void CheckTabWalk(const DemoProcess &demo,
                  const std::vector<std::pair<std::string, HWND>> &expectedStops);

} // namespace inspect
