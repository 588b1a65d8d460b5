// The font that every control of the window shows its text in.
#pragma once

#include <windows.h>

namespace demo {

// MS Sans Serif at 8 points, the forms toolkit's default font that the layout was drawn for. Its
// bitmap face (sserife.fon) comes with every Windows, and the longest captions fit their labels
// in it with a few pixels to spare. The system's message font, Tahoma or Segoe UI at 8 points,
// is too wide for "Channel N1, mV" and "ComPort Number"; a bare child window would use the bold
// system font, wider still.
HFONT CreateDialogFont(int dotsPerInch);

} // namespace demo
