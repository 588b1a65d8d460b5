#include "port_text.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>

namespace demo {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t SkipDigits(std::string_view text, std::size_t at) {
    while (at < text.size() && IsDigit(text[at]))
        ++at;
    return at;
}

struct LeadingNumber {
    std::string_view mantissa; // digits with an optional fraction, no sign
    std::string_view exponent; // "e" and the rest, or empty
    bool negative = false;
};

// Blanks, an optional sign, digits, an optional full stop with digits, an optional exponent;
// the scan stops at the first character that cannot continue the number.
std::optional<LeadingNumber> ScanLeadingNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    LeadingNumber number;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        number.negative = text[at] == '-';
        ++at;
    }
    const std::size_t start = at;
    at = SkipDigits(text, at);
    bool hasDigits = at > start;
    if (at + 1 < text.size() && text[at] == '.' && IsDigit(text[at + 1])) {
        at = SkipDigits(text, at + 1);
        hasDigits = true;
    }
    if (!hasDigits)
        return std::nullopt;
    number.mantissa = text.substr(start, at - start);

    std::size_t exponentEnd = at;
    if (exponentEnd < text.size() && (text[exponentEnd] == 'e' || text[exponentEnd] == 'E')) {
        ++exponentEnd;
        if (exponentEnd < text.size() && (text[exponentEnd] == '+' || text[exponentEnd] == '-'))
            ++exponentEnd;
        const std::size_t digitsEnd = SkipDigits(text, exponentEnd);
        if (digitsEnd > exponentEnd)
            number.exponent = text.substr(at, digitsEnd - at);
    }
    return number;
}

} // namespace

std::optional<uint8_t> PortNumberFromText(std::string_view text) {
    const std::optional<LeadingNumber> number = ScanLeadingNumber(text);
    if (!number)
        return 0;

    // from_chars reads the full stop whatever the locale says.
    const std::string joined = std::string(number->mantissa) + std::string(number->exponent);
    double magnitude = 0;
    const auto parsed = std::from_chars(joined.data(), joined.data() + joined.size(), magnitude);
    if (parsed.ec == std::errc::result_out_of_range) {
        // Beyond a double either way: too small is 0, too large an overflow.
        const bool tiny = number->exponent.find('-') != std::string_view::npos;
        if (!tiny)
            return std::nullopt;
        magnitude = 0;
    }

    // The default rounding mode takes halfway cases to the even neighbour.
    const double rounded = std::nearbyint(number->negative ? -magnitude : magnitude);
    if (rounded < 0 || rounded > 255)
        return std::nullopt;
    return static_cast<uint8_t>(rounded);
}

} // namespace demo
