// The demo's port-text rule on any text: a port in 0..255 or the overflow,
// never a crash. Text made only of number characters is also read by the C
// library (C locale), and both must round it to the same port. A full stop
// with no digit after it is left out of that comparison: the rule wants digits
// there, strtod does not ("3.e1" is 3 here, 30 to strtod).
#include "demo/controller/port_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool comparable_with_strtod(std::string_view text) {
    if (text.find_first_not_of(" \t+-.0123456789eE") != std::string_view::npos)
        return false;
    for (std::size_t at = text.find('.'); at != std::string_view::npos;
         at = text.find('.', at + 1)) {
        if (at + 1 == text.size() || text[at + 1] < '0' || text[at + 1] > '9')
            return false;
    }
    return true;
}

std::optional<std::uint8_t> read_by_strtod(const std::string &text) {
    const double rounded = std::nearbyint(std::strtod(text.c_str(), nullptr));
    if (!(rounded >= 0 && rounded <= 255))
        return std::nullopt;
    return static_cast<std::uint8_t>(rounded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<std::uint8_t> port = demo::PortNumberFromText(text);
    // What follows the number, or blanks before it, change nothing.
    check(demo::PortNumberFromText(text + "x") == port);
    check(demo::PortNumberFromText(" \t" + text) == port);
    if (comparable_with_strtod(text))
        check(read_by_strtod(text) == port);
    return 0;
}
