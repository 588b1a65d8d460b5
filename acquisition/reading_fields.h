// The fields of a reading, in the order every format writes them: time, elapsed_s,
// uncertainty_ms, ch1..ch8 (those reported: raw values, the device's mV), the named channels
// (those reported: in their unit, with their decimals), error. The CSV row writes them all, the
// JSON line all but uncertainty_ms, MQTT's state the time and the values.
#pragma once

#include "acquisition/acquisition.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm384::acquisition {

// The unit of a raw value.
inline constexpr std::string_view raw_unit = "mV";

enum class Field { time, elapsed, uncertainty, raw, named, error };

struct ReadingField {
    Field kind;
    std::uint8_t channel = 0;            // raw and named
    const NamedChannel *named = nullptr; // named
};

// Calls visit(ReadingField) for each field in order: channels (empty: all) says which are
// reported.
template <typename Visit>
void for_each_field(const std::vector<std::uint8_t> &channels,
                    const std::vector<NamedChannel> &named, Visit &&visit) {
    const auto reports = [&](std::uint8_t c) {
        for (const std::uint8_t r : channels) {
            if (r == c)
                return true;
        }
        return channels.empty();
    };
    visit(ReadingField{Field::time});
    visit(ReadingField{Field::elapsed});
    visit(ReadingField{Field::uncertainty});
    for (std::uint8_t c = 1; c <= 8; ++c) {
        if (reports(c))
            visit(ReadingField{Field::raw, c});
    }
    for (const NamedChannel &n : named) {
        if (reports(n.channel))
            visit(ReadingField{Field::named, n.channel, &n});
    }
    visit(ReadingField{Field::error});
}

template <typename Visit> void for_each_field(const AcquisitionOptions &options, Visit &&visit) {
    for_each_field(options.channels, options.named, visit);
}

// "time", "elapsed_s", "uncertainty_ms", "ch3", the named channel's name, "error".
std::string_view field_name(const ReadingField &field);

// The field's value as text ("2362", "11.93", "rx-error"); false, writing nothing, when the
// reading has none (a failed reading's channels, a good one's error). Allocates nothing once
// out has room.
bool append_field_value(std::string &out, const ReadingField &field, const Sample &sample);

// "name":value as JSON: the time and the error quoted, the values as numbers, none as null.
void append_json_field(std::string &out, const ReadingField &field, const Sample &sample);

} // namespace qm384::acquisition
