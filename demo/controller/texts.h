// The texts that the controller puts on the screen.
#pragma once

#include <cstdint>
#include <string>

namespace demo {

inline constexpr const char *openFailedText = "Can't open comport!";
inline constexpr const char *overflowText = "Overflow";

// The message for an error code of the read functions; empty for a code they never write.
std::string MessageText(uint8_t errorCode);

// The value's digits after one sign position: a blank for zero and above, '-' below.
std::string DecimalText(int16_t value);

} // namespace demo
