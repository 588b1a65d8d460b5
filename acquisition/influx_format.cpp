#include "acquisition/influx_format.h"

#include "acquisition/sample_format.h"

#include <chrono>
#include <cstdio>

namespace qm384::acquisition {
namespace {

void append_tag_value(std::string &out, std::string_view text) {
    for (const char c : text) {
        if (c == ',' || c == ' ' || c == '=' || c == '\\')
            out += '\\';
        out += c;
    }
}

void append_string_field(std::string &out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

} // namespace

// Starts with a comma because it is put straight after the measurement name, with no space
// between.
std::string influx_tags(std::string_view converter, std::string_view port) {
    std::string tags = ",converter=";
    append_tag_value(tags, converter);
    tags += ",port=";
    append_tag_value(tags, port);
    return tags;
}

void append_influx_line(std::string &out, const Sample &sample, const AcquisitionOptions &options,
                        std::string_view tags) {
    out += "qm384";
    out += tags;
    out += ' ';
    // Values are valid only when the status is ok, so a failed or gone sample writes its error and
    // no channel field.
    if (sample.status != Status::ok) {
        out += "error=";
        append_string_field(out, sample_error_name(sample));
    } else {
        // The longest piece, ",ch8=-32768i", takes 12 characters and the terminator.
        char value[16];
        bool first = true;
        for (std::uint8_t c = 1; c <= 8; ++c) {
            if (!reports_channel(options, c))
                continue;
            std::snprintf(value, sizeof value, "%sch%u=%di", first ? "" : ",", c,
                          sample.values[c - 1]);
            out += value;
            first = false;
        }
        for (const NamedChannel &n : options.named) {
            if (!reports_channel(options, n.channel))
                continue;
            // The comma needs no test for the first field: a named channel from 1 to 8 that gets
            // here passed the same filter as its raw field, already written above.
            out += ',';
            out += n.name;
            out += '=';
            append_named_value(out, n, sample.values[n.channel - 1]);
        }
    }
    char stamp[32];
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(sample.time.time_since_epoch());
    std::snprintf(stamp, sizeof stamp, " %lld\n", static_cast<long long>(ns.count()));
    out += stamp;
}

} // namespace qm384::acquisition
