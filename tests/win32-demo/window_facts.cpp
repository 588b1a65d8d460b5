#include "tests/win32-demo/window_facts.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace inspect {

// Not SMTO_ABORTIFHUNG: a demo just back from a long read counts as hung for a
// moment after it has started to answer again.
LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stays 0 when the window does not answer, so callers go on with 0 after the recorded failure.
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 10000, &result))
        ADD_FAILURE() << "the window does not answer message " << message;
    return static_cast<LRESULT>(result);
}

std::string ClassOf(HWND window) {
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TextOf(HWND window) {
    // Starts empty, so no answer reads as an empty text; longer texts are cut to 255 characters.
    char text[256] = "";
    Ask(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

void SetText(HWND window, const std::string &text) {
    Ask(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

RECT PlaceOf(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    // The rectangle is mapped as two points, its top-left and bottom-right corners.
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT *>(&frame), 2);
    // Right and bottom carry width and height here, not edges: 48,24 to 137,41 becomes 48, 24, 89,
    // 17.
    return {frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
}

std::string PlaceText(const RECT &place) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld,%ld %ldx%ld", place.left, place.top, place.right,
                  place.bottom);
    return text;
}

DWORD StyleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
}

bool IsEnabled(HWND window) {
    return IsWindowEnabled(window) != FALSE;
}

std::vector<HWND> ChildrenOf(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

HWND FocusOf(DWORD threadId) {
    GUITHREADINFO info{};
    // The call fails unless the size is filled in.
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(threadId, &info) ? info.hwndFocus : nullptr;
}

} // namespace inspect
