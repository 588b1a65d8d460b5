#include "service/history/iso_time.h"

#include "acquisition/sample_format.h"

#include <chrono>
#include <regex>

namespace qm384::service::history {
namespace {

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar (H. Hinnant's method).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned days_in_month(std::int64_t y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

} // namespace

std::optional<std::int64_t> parse_iso_time(const std::string &text) {
    static const std::regex form(
        R"((\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|([+-])(\d{2}):(\d{2})))?)");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        return std::nullopt;
    const auto number = [&](int i) { return m[i].matched ? std::stoll(m[i].str()) : 0; };
    const std::int64_t y = number(1);
    const auto mon = static_cast<unsigned>(number(2));
    const auto day = static_cast<unsigned>(number(3));
    if (mon < 1 || mon > 12 || day < 1 || day > days_in_month(y, mon) || number(4) > 23 ||
        number(5) > 59 || number(6) > 59 || number(10) > 23 || number(11) > 59)
        return std::nullopt;
    std::int64_t fraction_ns = 0;
    if (m[7].matched) {
        std::string digits = m[7].str();
        digits.resize(9, '0');
        fraction_ns = std::stoll(digits);
    }
    const std::int64_t offset_s =
        (m[9].str() == "-" ? -1 : 1) * (number(10) * 3600 + number(11) * 60);
    const std::int64_t seconds = days_from_civil(y, mon, day) * 86400 + number(4) * 3600 +
                                 number(5) * 60 + number(6) - offset_s;
    return seconds * 1'000'000'000 + fraction_ns;
}

std::string iso_time_text(std::int64_t utc_ns) {
    return acquisition::utc_text(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(utc_ns))));
}

} // namespace qm384::service::history
