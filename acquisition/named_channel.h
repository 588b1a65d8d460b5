// A channel with a name and a unit: its value is gain * raw + offset, written with a fixed
// number of decimals. The raw value stays beside it in every format.
#pragma once

#include <cstdint>
#include <string>

namespace qm384::acquisition {

// When a channel says nothing of its decimals: the tool, the service and the page write this many.
inline constexpr int default_decimals = 3;

struct NamedChannel {
    std::uint8_t channel = 0; // 1 to 8
    std::string name;
    std::string unit; // may be empty
    double gain = 1.0;
    double offset = 0.0;
    int decimals = default_decimals;
    std::string label; // a display name (the page, Home Assistant); may be ""
};

double named_value(const NamedChannel &named, std::int16_t raw);

// The value as text with the channel's decimals ("11.93"); allocates nothing once out has room.
void append_named_value(std::string &out, const NamedChannel &named, std::int16_t raw);

} // namespace qm384::acquisition
