#include "acquisition/sample_format.h"

#include "acquisition/reading_fields.h"
#include "qm384.h"

#include <cstdio>
#include <ctime>

namespace qm384::acquisition {
namespace {

// Both branches fill a local tm rather than the C library's shared one, so threads can format
// times concurrently. gmtime_s takes its arguments in the opposite order from gmtime_r.
std::tm utc_parts(std::time_t t) {
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &t);
#else
    gmtime_r(&t, &parts);
#endif
    return parts;
}

void append_elapsed(std::string &out, Nanoseconds elapsed) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(elapsed.count()) / 1e9);
    out += buffer;
}

void append_value(std::string &out, std::int16_t value) {
    // The longest value, -32768, takes six characters and a terminator, so eight bytes are enough
    // for the whole int16_t range.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    out += buffer;
}

} // namespace

void append_uncertainty(std::string &out, const Sample &sample) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", uncertainty_ms(sample));
    out += buffer;
}

void append_utc(std::string &out, std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    // Rounds towards minus infinity, since plain division would leave negative milliseconds before
    // 1970. For ms = -1, (-1 - 999) / 1000 is -1 and the remainder is -1 + 1000 = 999, which
    // prints as 23:59:59.999 of the day before.
    const long long seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const std::tm p = utc_parts(static_cast<std::time_t>(seconds));
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.tm_year + 1900,
                  p.tm_mon + 1, p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec,
                  static_cast<int>(ms - seconds * 1000));
    out += buffer;
}

std::optional<std::chrono::system_clock::time_point> parse_utc(const std::string &text) {
    std::tm p{};
    int ms = 0;
    char zone = 0;
    // The widths in the format are upper limits, so a shorter text such as 2026-1-2T3:4:5.6Z would
    // convert too; the length check refuses it. The count of eight includes the zone character,
    // which must then be Z.
    if (text.size() != 24 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &p.tm_year, &p.tm_mon,
                    &p.tm_mday, &p.tm_hour, &p.tm_min, &p.tm_sec, &ms, &zone) != 8 ||
        zone != 'Z')
        return std::nullopt;
    // tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11.
    p.tm_year -= 1900;
    p.tm_mon -= 1;
#ifdef _WIN32
    const std::time_t seconds = _mkgmtime(&p);
#else
    const std::time_t seconds = timegm(&p);
#endif
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(ms);
}

std::string utc_text(std::chrono::system_clock::time_point time) {
    std::string text;
    append_utc(text, time);
    return text;
}

const char *error_name(std::uint8_t code) {
    switch (code) {
    case QM384_NO_ERROR:
        return "no-error";
    case QM384_TX_ERROR:
        return "tx-error";
    case QM384_RX_ERROR:
        return "rx-error";
    case QM384_CONTROL_SUM_ERROR:
        return "control-sum-error";
    case QM384_PARAMETERS_VALUE_ERROR:
        return "parameters-value-error";
    default:
        return "unknown-error";
    }
}

std::optional<std::uint8_t> error_code_named(std::string_view name) {
    // Searches through error_name, so the spellings live in one place and both directions agree.
    // The fallback unknown-error belongs to no listed code and gives nothing.
    for (const std::uint8_t code : {QM384_NO_ERROR, QM384_TX_ERROR, QM384_RX_ERROR,
                                    QM384_CONTROL_SUM_ERROR, QM384_PARAMETERS_VALUE_ERROR}) {
        if (name == error_name(code))
            return code;
    }
    return std::nullopt;
}

const char *sample_error_name(const Sample &sample) {
    switch (sample.status) {
    case Status::ok:
        return "";
    case Status::failed:
        return error_name(sample.error);
    case Status::gone:
        break;
    }
    // Reached by gone, and by a status outside the three enumerators.
    return "device-gone";
}

void append_json_string(std::string &out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string named_column(const NamedChannel &named) {
    return named.unit.empty() ? named.name : named.name + " [" + named.unit + "]";
}

std::string_view field_name(const ReadingField &field) {
    static constexpr std::string_view raw_names[] = {"ch1", "ch2", "ch3", "ch4",
                                                     "ch5", "ch6", "ch7", "ch8"};
    switch (field.kind) {
    case Field::time:
        return "time";
    case Field::elapsed:
        return "elapsed_s";
    case Field::uncertainty:
        return "uncertainty_ms";
    case Field::raw:
        return raw_names[field.channel - 1];
    case Field::named:
        return field.named->name;
    case Field::error:
        break;
    }
    return "error";
}

bool append_field_value(std::string &out, const ReadingField &field, const Sample &sample) {
    const bool values = sample.status == Status::ok;
    switch (field.kind) {
    case Field::time:
        append_utc(out, sample.time);
        return true;
    case Field::elapsed:
        append_elapsed(out, sample.elapsed);
        return true;
    case Field::uncertainty:
        append_uncertainty(out, sample);
        return true;
    case Field::raw:
        if (values)
            append_value(out, sample.values[field.channel - 1]);
        return values;
    case Field::named:
        if (values)
            append_named_value(out, *field.named, sample.values[field.channel - 1]);
        return values;
    case Field::error:
        break;
    }
    out += sample_error_name(sample);
    return !values;
}

void append_json_field(std::string &out, const ReadingField &field, const Sample &sample) {
    append_json_string(out, field_name(field));
    out += ':';
    if (field.kind == Field::time) {
        out += '"';
        append_utc(out, sample.time);
        out += '"';
    } else if (field.kind == Field::error) {
        if (sample.status == Status::ok)
            out += "null";
        else
            append_json_string(out, sample_error_name(sample));
    } else if (!append_field_value(out, field, sample)) {
        out += "null";
    }
}

std::string csv_header(const AcquisitionOptions &options) {
    std::string header;
    for_each_field(options, [&](const ReadingField &f) {
        header += header.empty() ? "" : ",";
        header += f.kind == Field::named ? named_column(*f.named) : std::string(field_name(f));
    });
    return header + '\n';
}

void append_csv_row(std::string &out, const Sample &sample, const AcquisitionOptions &options) {
    bool first = true;
    for_each_field(options, [&](const ReadingField &f) {
        if (!first)
            out += ',';
        append_field_value(out, f, sample);
        first = false;
    });
    out += '\n';
}

void append_json_line(std::string &out, const Sample &sample, const AcquisitionOptions &options) {
    char separator = '{';
    for_each_field(options, [&](const ReadingField &f) {
        if (f.kind == Field::uncertainty)
            return;
        out += separator;
        append_json_field(out, f, sample);
        separator = ',';
    });
    out += "}\n";
}

std::string read_json_line(const Sample &s, const AcquisitionOptions &o) {
    std::string line;
    append_json_line(line, s, o);
    if (o.named.empty())
        return line;
    // Reopens the finished object by cutting its last two characters, the brace and the newline.
    // This relies on append_json_line ending in exactly those.
    line.resize(line.size() - 2); // "}\n"
    line += ",\"units\":{";
    // Tracks the first channel written, not the first in the list, because skipped channels must
    // not leave a leading comma. If none is reported, units is an empty object.
    bool first = true;
    for (const NamedChannel &n : o.named) {
        if (!reports_channel(o, n.channel))
            continue;
        line += first ? "" : ",";
        append_json_string(line, n.name);
        line += ':';
        append_json_string(line, n.unit);
        first = false;
    }
    return line + "}}\n";
}

} // namespace qm384::acquisition
