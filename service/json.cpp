#include "json.h"

#include "mqtt_publisher.h"
#include "sample_format.h"

#include <cstdio>

namespace qm384::serve {
namespace {

void append_number(std::string &out, double value, const char *format) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, format, value);
    out.append(text, static_cast<std::size_t>(n));
}

// Whole milliseconds, with the rest cut off and not rounded: 1.9996 s after the epoch gives 1999.
void append_utc_ms(std::string &out, const Sample &s) {
    using namespace std::chrono;
    out += std::to_string(duration_cast<milliseconds>(s.time.time_since_epoch()).count());
}

void append_elapsed(std::string &out, const Sample &s) {
    append_number(out, std::chrono::duration<double>(s.elapsed).count(), "%.3f");
}

// A reader can test for null alone, as an empty string is never written.
void append_text_or_null(std::string &out, const std::string &text) {
    if (text.empty())
        out += "null";
    else
        cli::append_json_string(out, text);
}

// Both sample_json and history_json ask this before they touch the values, so they agree on which
// samples show null and an error.
bool has_values(const Sample &s) {
    return s.status == Status::ok;
}

} // namespace

std::string sample_json(const Entry &entry) {
    const Sample &s = entry.sample;
    std::string out = "{\"seq\":" + std::to_string(entry.seq) + ",\"t\":";
    append_utc_ms(out, s);
    out += ",\"e\":";
    append_elapsed(out, s);
    out += ",\"v\":";
    if (has_values(s)) {
        for (std::size_t k = 0; k < s.values.size(); ++k)
            out += (k ? "," : "[") + std::to_string(s.values[k]);
        out += ']';
    } else {
        out += "null,\"error\":";
        cli::append_json_string(out, cli::sample_error_name(s));
    }
    return out + '}';
}

std::string history_json(const Snapshot &snapshot) {
    const std::vector<Entry> &entries = snapshot.entries;
    std::string out;
    out.reserve(64 + entries.size() * 64);
    out += "{\"last\":" + std::to_string(snapshot.last_seq) + ",\"t\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i)
            out += ',';
        append_utc_ms(out, entries[i].sample);
    }
    out += "],\"e\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i)
            out += ',';
        append_elapsed(out, entries[i].sample);
    }
    out += "],\"v\":[";
    for (std::size_t k = 0; k < 8; ++k) {
        out += k ? ",[" : "[";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Sample &s = entries[i].sample;
            if (i)
                out += ',';
            out += has_values(s) ? std::to_string(s.values[k]) : "null";
        }
        out += ']';
    }
    out += "],\"error\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Sample &s = entries[i].sample;
        if (i)
            out += ',';
        if (has_values(s))
            out += "null";
        else
            cli::append_json_string(out, cli::sample_error_name(s));
    }
    return out + "]}";
}

std::string status_json(const DeviceStatus &s) {
    std::string out = "{\"port\":";
    cli::append_json_string(out, s.port);
    out += ",\"device\":";
    cli::append_json_string(out, s.device);
    out += std::string(",\"connected\":") + (s.connected ? "true" : "false") + ",\"state\":\"" +
           state_name(device_state(s)) +
           "\",\"consecutive_failures\":" + std::to_string(s.consecutive_failures) +
           ",\"readings\":" + std::to_string(s.readings) +
           ",\"failures\":" + std::to_string(s.failures) +
           ",\"skipped\":" + std::to_string(s.skipped) + ",\"rate\":";
    append_number(out, s.rate, "%.2f");
    out += ",\"recording\":";
    append_text_or_null(out, s.record.file);
    out += ",\"record_error\":";
    append_text_or_null(out, s.record.error);
    return out + '}';
}

std::string mqtt_status_json(const MqttStatus &s) {
    return std::string("{\"connected\":") + (s.connected ? "true" : "false") +
           ",\"dropped\":" + std::to_string(s.dropped) + '}';
}

} // namespace qm384::serve
