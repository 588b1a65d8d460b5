#pragma once

namespace demo {

// 1440 twips make an inch; the result is rounded to the nearest pixel.
inline int TwipsToPixels(int twips, int dotsPerInch) {
    return (twips * dotsPerInch + 720) / 1440;
}

} // namespace demo
