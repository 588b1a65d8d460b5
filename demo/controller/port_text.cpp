#include "demo/controller/port_text.h"

#include <charconv>
#include <cmath>
#include <cstddef>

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
    std::string_view text; // the number after its sign, exponent included
    bool negative = false;
    bool negativeExponent = false;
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

    std::size_t exponentDigits = at;
    if (exponentDigits < text.size() &&
        (text[exponentDigits] == 'e' || text[exponentDigits] == 'E')) {
        ++exponentDigits;
        bool negativeExponent = false;
        if (exponentDigits < text.size() &&
            (text[exponentDigits] == '+' || text[exponentDigits] == '-')) {
            negativeExponent = text[exponentDigits] == '-';
            ++exponentDigits;
        }
        const std::size_t end = SkipDigits(text, exponentDigits);
        if (end > exponentDigits) {
            at = end;
            number.negativeExponent = negativeExponent;
        }
    }
    number.text = text.substr(start, at - start);
    return number;
}

} // namespace

std::optional<uint8_t> PortNumberFromText(std::string_view text) {
    const std::optional<LeadingNumber> number = ScanLeadingNumber(text);
    if (!number)
        return 0;

    // from_chars reads the full stop whatever the locale says.
    const std::string_view digits = number->text;
    double magnitude = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (parsed.ec == std::errc::result_out_of_range) {
        // Beyond a double either way: too small is 0, too large an overflow.
        if (!number->negativeExponent)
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
