#include "tests/win32-demo/keyboard.h"

#include "tests/win32-demo/window_facts.h"

#include <gtest/gtest.h>

namespace inspect {

void PostKey(HWND focus, WPARAM virtualKey) {
    // The low word of lParam is a repeat count of 1 and the scan code starts at bit 16: Tab's 0x0F
    // gives 0x000F0001.
    const UINT scanCode = MapVirtualKeyA(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC);
    PostMessageA(focus, WM_KEYDOWN, virtualKey, static_cast<LPARAM>(1 | (scanCode << 16)));
}

void CheckTabWalk(const DemoProcess &demo,
                  const std::vector<std::pair<std::string, HWND>> &expectedStops) {
    for (const auto &[name, stop] : expectedStops) {
        HWND from = FocusOf(demo.ThreadId());
        PostKey(from, VK_TAB);
        HWND to = nullptr;
        WaitUntil([&] { return (to = FocusOf(demo.ThreadId())) != from; },
                  "Tab to move the focus towards " + name);
        if (to != stop) {
            ADD_FAILURE() << "Tab moved the focus to a control other than " << name;
            return;
        }
    }
}

} // namespace inspect
