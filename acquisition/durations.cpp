#include "acquisition/durations.h"

#include <cmath>
#include <cstdlib>

namespace qm384::acquisition {

std::optional<std::chrono::nanoseconds> parse_duration(const std::string &text) {
    static const struct {
        const char *unit;
        double ns;
    } units[] = {{"us", 1e3}, {"ms", 1e6}, {"s", 1e9}, {"m", 60e9}, {"h", 3600e9}};
    if (text == "0")
        return std::chrono::nanoseconds(0);
    // A sign stops the search at 0 and is refused; "1e3s" splits into "1" and the unknown unit
    // "e3s".
    const std::size_t number_end = text.find_first_not_of("0123456789.");
    if (number_end == 0 || number_end == std::string::npos)
        return std::nullopt;
    const std::string number = text.substr(0, number_end);
    const std::string unit = text.substr(number_end);
    char *end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // strtod stops at a second dot, so "1.2.3s" leaves end on it and is refused.
    if (*end != '\0' || !std::isfinite(value))
        return std::nullopt;
    for (const auto &u : units) {
        const double ns = value * u.ns;
        // The bound of 1e18 ns, about 31 years, keeps llround inside 64 bits. "2.5s" gives 2.5 *
        // 1e9 = 2500000000.
        if (unit == u.unit && ns < 1e18)
            return std::chrono::nanoseconds(static_cast<long long>(std::llround(ns)));
    }
    return std::nullopt;
}

std::string check_duration_text(const std::string &text) {
    return parse_duration(text) ? ""
                                : "not a duration: \"" + text +
                                      "\" (a number with a unit: us, ms, s, m or h, as in 100ms)";
}

} // namespace qm384::acquisition
