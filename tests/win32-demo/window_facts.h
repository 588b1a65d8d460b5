// What the window API tells about a window of another process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace inspect {

std::string ClassOf(HWND window);
// The text the window answers to WM_GETTEXT.
std::string TextOf(HWND window);
void SetText(HWND window, const std::string &text);
// Left, top, width and height, measured from the top-left corner of the parent's client area.
RECT PlaceOf(HWND window);
std::string PlaceText(const RECT &place); // "48,24 89x17"
DWORD StyleOf(HWND window);
bool IsEnabled(HWND window);
// The children in z-order, top first: the order the dialog keys follow.
std::vector<HWND> ChildrenOf(HWND parent);
// The window of that thread that has the keyboard focus.
HWND FocusOf(DWORD threadId);
// Sends a message and gives its result; fails the check when the window does not answer.
LRESULT Ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

} // namespace inspect
