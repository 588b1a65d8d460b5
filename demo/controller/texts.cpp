#include "demo/controller/texts.h"

#include <cstdlib>

namespace demo {

std::string MessageText(uint8_t errorCode) {
    switch (errorCode) {
    case 0:
        return "No error";
    case 1:
        return "Tx error";
    case 2:
        return "Rx error";
    case 3:
        return "Control sum error";
    case 4:
        return "Parameters value error";
    default:
        return "";
    }
}

// 0 gives " 0" and -5 gives "-5", both two characters.
std::string DecimalText(int16_t value) {
    const int wide = value; // -32768 has no positive int16_t
    return (wide < 0 ? "-" : " ") + std::to_string(std::abs(wide));
}

} // namespace demo
