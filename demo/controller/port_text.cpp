#include "demo/controller/port_text.h"

#include <algorithm>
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
        if (exponentDigits < text.size() &&
            (text[exponentDigits] == '+' || text[exponentDigits] == '-'))
            ++exponentDigits;
        const std::size_t end = SkipDigits(text, exponentDigits);
        if (end > exponentDigits)
            at = end;
    }
    number.text = text.substr(start, at - start);
    return number;
}

// The power of ten of the number's first significant digit (number as LeadingNumber::text
// has it, not all zeros). Past a double's range its sign says too large or too small: the
// exponent alone does not ("1222...2e-4" with 500 digits is too large).
long long DecimalOrder(std::string_view number) {
    const std::size_t e = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::size_t at = e + 1;
        const bool negative = number[at] == '-';
        at += number[at] == '-' || number[at] == '+';
        // Far past any double's range is as good as any larger exponent.
        for (; at < number.size() && exponent < 1000000; ++at)
            exponent = exponent * 10 + (number[at] - '0');
        exponent = negative ? -exponent : exponent;
    }
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    const long long order = first < point ? static_cast<long long>(point - first) - 1
                                          : -static_cast<long long>(first - point);
    return order + exponent;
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
        if (DecimalOrder(digits) > 0)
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
