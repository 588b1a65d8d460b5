#include "service/alarms/event.h"

#include "acquisition/sample_format.h"

#include <cstdio>

namespace qm384::service::alarms {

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
    acquisition::append_utc(out, e.time);
    out += "\",\"alarm\":";
    acquisition::append_json_string(out, e.name);
    out += ",\"converter\":";
    acquisition::append_json_string(out, e.converter);
    out += ",\"channel\":";
    acquisition::append_json_string(out, e.channel);
    out += ",\"value\":" + (e.value ? value_text(e.value) : "null") + ",\"unit\":";
    acquisition::append_json_string(out, e.unit);
    out += ",\"severity\":";
    acquisition::append_json_string(out, e.severity);
    return out + "}";
}

} // namespace qm384::service::alarms
