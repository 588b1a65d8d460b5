#include "service/workers/worker_line.h"

#include "acquisition/port_messages.h"

#include <charconv>
#include <cstdint>

namespace qm384::service::workers {
namespace {

using acquisition::Sample;
using acquisition::Status;

constexpr std::string_view on_demand_mark = "on-demand ";

const char *status_word(Status s) {
    switch (s) {
    case Status::ok:
        return "ok";
    case Status::failed:
        return "failed";
    case Status::gone:
        break;
    }
    return "gone";
}

void append_number(std::string &out, long long value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
    out += ' ';
}

// Reads the next space-separated field as a whole number.
template <typename Number> bool take(std::string_view &rest, Number &value) {
    const char *end = rest.data() + rest.size();
    const auto [ptr, ec] = std::from_chars(rest.data(), end, value);
    // Followed by the end, or by one space and another field.
    if (ec != std::errc() || (ptr != end && (*ptr != ' ' || ptr + 1 == end)))
        return false;
    rest.remove_prefix(static_cast<std::size_t>(ptr - rest.data()) + (ptr != end));
    return true;
}

bool take_status(std::string_view &rest, Status &status) {
    for (const Status s : {Status::ok, Status::failed, Status::gone}) {
        const std::string_view word = status_word(s);
        if (rest.substr(0, word.size()) == word && rest.size() > word.size() &&
            rest[word.size()] == ' ') {
            status = s;
            rest.remove_prefix(word.size() + 1);
            return true;
        }
    }
    return false;
}

} // namespace

void append_worker_line(std::string &out, const Sample &s) {
    if (s.on_demand)
        out += on_demand_mark;
    append_number(
        out,
        std::chrono::duration_cast<std::chrono::nanoseconds>(s.steady.time_since_epoch()).count());
    append_number(
        out,
        std::chrono::duration_cast<std::chrono::nanoseconds>(s.time.time_since_epoch()).count());
    append_number(out, s.round_trip.count());
    append_number(out, static_cast<long long>(s.slot));
    append_number(out, static_cast<long long>(s.skipped));
    out += status_word(s.status);
    out += ' ';
    append_number(out, s.error);
    append_number(out, s.open_error.value());
    for (const std::int16_t v : s.values)
        append_number(out, v);
    out.back() = '\n';
}

std::optional<Sample> parse_worker_line(std::string_view line,
                                        acquisition::Clock::time_point origin) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    Sample s;
    s.on_demand = line.substr(0, on_demand_mark.size()) == on_demand_mark;
    if (s.on_demand)
        line.remove_prefix(on_demand_mark.size());
    long long steady = 0, system = 0, round_trip = 0;
    unsigned error = 0;
    int open_error = 0;
    if (!take(line, steady) || !take(line, system) || !take(line, round_trip) ||
        !take(line, s.slot) || !take(line, s.skipped) || !take_status(line, s.status) ||
        !take(line, error) || error > 255 || !take(line, open_error))
        return std::nullopt;
    for (std::int16_t &v : s.values) {
        if (!take(line, v))
            return std::nullopt;
    }
    if (!line.empty() || round_trip < 0)
        return std::nullopt;
    s.steady = acquisition::Clock::time_point(
        std::chrono::duration_cast<acquisition::Clock::duration>(std::chrono::nanoseconds(steady)));
    s.time = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(system)));
    s.round_trip = acquisition::Nanoseconds(round_trip);
    s.elapsed = s.steady - origin;
    s.error = static_cast<std::uint8_t>(error);
    if (open_error != 0)
        s.open_error = acquisition::open_error_code(open_error);
    return s;
}

} // namespace qm384::service::workers
