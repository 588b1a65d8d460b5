// The controls of the table as Win32 child windows, one factory per kind: STATIC, EDIT, BUTTON and
// comctl32's progress bar, placed in pixels at the given dots per inch and showing their texts in
// one font.
#pragma once

#include "demo/controls/control_table.h"

#include <windows.h>

namespace demo {

class ControlWindows {
  public:
    ControlWindows(HWND parent, HFONT font, int dotsPerInch)
        : parent(parent), font(font), dotsPerInch(dotsPerInch) {}

    HWND Label(const Control &control) const;
    HWND TextBox(const Control &control) const;
    HWND CommandButton(const Control &control) const;
    HWND ProgressBar(const Control &control) const;

  private:
    HWND Child(const Control &control, const char *className, DWORD style,
               DWORD extendedStyle) const;

    HWND parent;
    HFONT font;
    int dotsPerInch;
};

} // namespace demo
