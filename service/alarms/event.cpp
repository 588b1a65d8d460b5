#include "service/alarms/event.h"

#include "acquisition/sample_format.h"

#include <cstdio>

namespace qm384::serve::alarms {

std::string value_text(const std::optional<double> &value) {
    if (!value)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", *value);
    return text;
}

std::string event_json(const Event &e) {
    std::string out = "{\"event\":\"";
    out += event_name(e.kind);
    out += "\",\"time\":\"";
    cli::append_utc(out, e.time);
    out += "\",\"alarm\":";
    cli::append_json_string(out, e.name);
    out += ",\"converter\":";
    cli::append_json_string(out, e.converter);
    out += ",\"channel\":";
    cli::append_json_string(out, e.channel);
    out += ",\"value\":" + (e.value ? value_text(e.value) : "null") + ",\"unit\":";
    cli::append_json_string(out, e.unit);
    out += ",\"severity\":";
    cli::append_json_string(out, e.severity);
    return out + "}";
}

} // namespace qm384::serve::alarms
