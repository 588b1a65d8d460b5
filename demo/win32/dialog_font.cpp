#include "demo/win32/dialog_font.h"

namespace demo {

HFONT CreateDialogFont(int dotsPerInch) {
    constexpr int points = 8;
    LOGFONTA font{};
    font.lfHeight = -MulDiv(points, dotsPerInch, 72);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS; // where the face is missing: a sans serif
    lstrcpynA(font.lfFaceName, "MS Sans Serif", LF_FACESIZE);
    return CreateFontIndirectA(&font);
}

} // namespace demo
