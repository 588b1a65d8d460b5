#include "acquisition/named_channel.h"

#include <cstdio>

namespace qm384::acquisition {

double named_value(const NamedChannel &named, std::int16_t raw) {
    return named.gain * raw + named.offset;
}

void append_named_value(std::string &out, const NamedChannel &named, std::int16_t raw) {
    // Room for any finite double in fixed notation: 309 digits, a sign, a point, 9 decimals.
    char buffer[330];
    std::snprintf(buffer, sizeof buffer, "%.*f", named.decimals, named_value(named, raw));
    out += buffer;
}

} // namespace qm384::acquisition
