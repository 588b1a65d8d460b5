#include "json.h"

#include "sample_format.h"

#include <cstdio>

namespace qm384::serve {
namespace {

void append_number(std::string &out, double value, const char *format) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, format, value);
    out.append(text, static_cast<std::size_t>(n));
}

void append_elapsed(std::string &out, double elapsed_s) {
    append_number(out, elapsed_s, "%.3f");
}

bool has_values(const Sample &s) {
    return s.status == Status::ok;
}

// The names that the log's error column uses.
std::string error_text(const Sample &s) {
    cli::Sample named;
    named.status = s.status;
    named.error = s.error;
    return cli::sample_error_name(named);
}

} // namespace

std::string json_string(std::string_view text) {
    return cli::json_quote(std::string(text));
}

std::string sample_json(const Sample &s) {
    std::string out =
        "{\"seq\":" + std::to_string(s.seq) + ",\"t\":" + std::to_string(s.utc_ms) + ",\"e\":";
    append_elapsed(out, s.elapsed_s);
    out += ",\"v\":";
    if (has_values(s)) {
        for (std::size_t k = 0; k < s.values.size(); ++k)
            out += (k ? "," : "[") + std::to_string(s.values[k]);
        out += ']';
    } else {
        out += "null";
    }
    if (s.status != Status::ok)
        out += ",\"error\":" + json_string(error_text(s));
    return out + '}';
}

std::string history_json(const std::vector<Sample> &samples, std::uint64_t last_seq) {
    std::string out;
    out.reserve(64 + samples.size() * 64);
    out += "{\"last\":" + std::to_string(last_seq) + ",\"t\":[";
    for (std::size_t i = 0; i < samples.size(); ++i)
        out += (i ? "," : "") + std::to_string(samples[i].utc_ms);
    out += "],\"e\":[";
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i)
            out += ',';
        append_elapsed(out, samples[i].elapsed_s);
    }
    out += "],\"v\":[";
    for (std::size_t k = 0; k < 8; ++k) {
        out += k ? ",[" : "[";
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (i)
                out += ',';
            out += has_values(samples[i]) ? std::to_string(samples[i].values[k]) : "null";
        }
        out += ']';
    }
    out += "],\"error\":[";
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i)
            out += ',';
        out += has_values(samples[i]) ? "null" : json_string(error_text(samples[i]));
    }
    return out + "]}";
}

std::string status_json(const DeviceStatus &s) {
    std::string out = "{\"port\":" + json_string(s.port) + ",\"device\":" + json_string(s.device) +
                      ",\"connected\":" + (s.connected ? "true" : "false") +
                      ",\"readings\":" + std::to_string(s.readings) +
                      ",\"failures\":" + std::to_string(s.failures) +
                      ",\"skipped\":" + std::to_string(s.skipped) + ",\"rate\":";
    append_number(out, s.rate, "%.2f");
    out +=
        ",\"recording\":" + (s.recording.empty() ? std::string("null") : json_string(s.recording));
    return out + '}';
}

} // namespace qm384::serve
