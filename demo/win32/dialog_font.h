// The font that every control of the window shows its text in.
#pragma once

#include <windows.h>

namespace demo {

// The system's message font at 8 points: the layout was drawn for it. A bare child window would
// use the bold system font, in which the longer labels do not fit.
HFONT CreateDialogFont(int dotsPerInch);

} // namespace demo
