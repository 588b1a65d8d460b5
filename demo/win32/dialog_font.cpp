#include "dialog_font.h"

namespace demo {

HFONT CreateDialogFont(int dotsPerInch) {
    constexpr int points = 8;
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    metrics.lfMessageFont.lfHeight = -MulDiv(points, dotsPerInch, 72);
    metrics.lfMessageFont.lfWidth = 0;
    return CreateFontIndirectA(&metrics.lfMessageFont);
}

} // namespace demo
