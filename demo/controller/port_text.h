// The port number that the text of txtComPort names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace demo {

// The text's leading number rounded half to even; no leading number gives 0. Empty when the
// rounded number lies outside 0 to 255 (the toolkit's overflow).
std::optional<uint8_t> PortNumberFromText(std::string_view text);

} // namespace demo
