// One control of the table as a Win32 child window, placed in pixels at the given dots per inch.
#pragma once

#include "control_table.h"

#include <windows.h>

namespace demo {

// A STATIC, EDIT, BUTTON or progress bar child of parent showing its text in font. The timer is
// no window: nullptr.
HWND CreateControlWindow(const Control &control, int dotsPerInch, HWND parent, HFONT font);

} // namespace demo
