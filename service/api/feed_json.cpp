#include "service/api/feed_json.h"

#include "acquisition/reading_fields.h"
#include "acquisition/sample_format.h"
#include "service/mqtt/publisher.h"

#include <cstdio>

namespace qm384::service::api {
namespace {

void append_number(std::string &out, double value, const char *format) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, format, value);
    out.append(text, static_cast<std::size_t>(n));
}

void append_utc_ms(std::string &out, const Sample &s) {
    using namespace std::chrono;
    out += std::to_string(duration_cast<milliseconds>(s.time.time_since_epoch()).count());
}

void append_elapsed(std::string &out, const Sample &s) {
    append_number(out, std::chrono::duration<double>(s.elapsed).count(), "%.3f");
}

void append_text_or_null(std::string &out, const std::string &text) {
    if (text.empty())
        out += "null";
    else
        acquisition::append_json_string(out, text);
}

bool has_values(const Sample &s) {
    return s.status == Status::ok;
}

// A column of the history: each entry's field as `append` writes it, comma-separated.
template <typename Append>
void append_column(std::string &out, const std::vector<Entry> &entries, Append append) {
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i)
            out += ',';
        append(out, entries[i].sample);
    }
    out += ']';
}

} // namespace

std::string sample_json(const ConverterInfo &info, const Entry &entry) {
    const Sample &s = entry.sample;
    std::string out = "{\"converter\":";
    acquisition::append_json_string(out, info.name);
    out += ",\"seq\":" + std::to_string(entry.seq) + ",\"t\":";
    append_utc_ms(out, s);
    out += ",\"e\":";
    append_elapsed(out, s);
    out += ",\"u\":";
    acquisition::append_uncertainty(out, s);
    out += ",\"v\":";
    if (!has_values(s)) {
        out += "null,\"error\":";
        acquisition::append_json_string(out, acquisition::sample_error_name(s));
        return out + '}';
    }
    // The reading's raw values as an array, its named ones as an object.
    char separator = '[';
    acquisition::for_each_field({}, info.named, [&](const acquisition::ReadingField &f) {
        if (f.kind != acquisition::Field::raw)
            return;
        out += separator;
        acquisition::append_field_value(out, f, s);
        separator = ',';
    });
    out += ']';
    if (!info.named.empty()) {
        out += ",\"n\":";
        separator = '{';
        acquisition::for_each_field({}, info.named, [&](const acquisition::ReadingField &f) {
            if (f.kind != acquisition::Field::named)
                return;
            out += separator;
            acquisition::append_json_field(out, f, s);
            separator = ',';
        });
        out += '}';
    }
    return out + '}';
}

std::string history_json(const ConverterInfo &info, const Snapshot &snapshot) {
    const std::vector<Entry> &entries = snapshot.entries;
    std::string out;
    out.reserve(128 + entries.size() * (80 + 8 * info.named.size()));
    out += "{\"converter\":";
    acquisition::append_json_string(out, info.name);
    out += ",\"last\":" + std::to_string(snapshot.last_seq) + ",\"t\":";
    append_column(out, entries, append_utc_ms);
    out += ",\"e\":";
    append_column(out, entries, append_elapsed);
    out += ",\"u\":";
    append_column(out, entries, acquisition::append_uncertainty);
    // A column for each raw value (in an array) and each named one (in an object).
    const auto value_column = [&](const acquisition::ReadingField &f) {
        append_column(out, entries, [&f](std::string &o, const Sample &s) {
            if (!acquisition::append_field_value(o, f, s))
                o += "null";
        });
    };
    out += ",\"v\":";
    char separator = '[';
    acquisition::for_each_field({}, info.named, [&](const acquisition::ReadingField &f) {
        if (f.kind != acquisition::Field::raw)
            return;
        out += separator;
        value_column(f);
        separator = ',';
    });
    out += "],\"n\":";
    separator = '{';
    acquisition::for_each_field({}, info.named, [&](const acquisition::ReadingField &f) {
        if (f.kind != acquisition::Field::named)
            return;
        out += separator;
        acquisition::append_json_string(out, acquisition::field_name(f));
        out += ':';
        value_column(f);
        separator = ',';
    });
    out += separator == '{' ? "{}" : "}";
    out += ",\"error\":";
    append_column(out, entries, [](std::string &o, const Sample &s) {
        if (has_values(s))
            o += "null";
        else
            acquisition::append_json_string(o, acquisition::sample_error_name(s));
    });
    return out + '}';
}

std::string status_json(const DeviceStatus &s) {
    std::string out = "{\"converter\":";
    acquisition::append_json_string(out, s.converter);
    out += ",\"port\":";
    acquisition::append_json_string(out, s.port);
    out += ",\"device\":";
    acquisition::append_json_string(out, s.device);
    out += std::string(",\"connected\":") + (s.connected ? "true" : "false") + ",\"state\":\"" +
           state_name(device_state(s)) +
           "\",\"consecutive_failures\":" + std::to_string(s.consecutive_failures) +
           ",\"readings\":" + std::to_string(s.readings) +
           ",\"failures\":" + std::to_string(s.failures) +
           ",\"skipped\":" + std::to_string(s.skipped) + ",\"pid\":" + std::to_string(s.pid) +
           ",\"restarts\":" + std::to_string(s.restarts) + ",\"rate\":";
    append_number(out, s.rate, "%.2f");
    out += ",\"recording\":";
    append_text_or_null(out, s.record.file);
    out += ",\"record_error\":";
    append_text_or_null(out, s.record.error);
    return out + '}';
}

std::string statuses_json(const Converters &converters) {
    std::string out = "{\"converters\":[";
    for (std::size_t k = 0; k < converters.size(); ++k)
        out += (k ? "," : "") + status_json(converters[k]->feed.status());
    return out + "]}";
}

std::string converters_json(const Converters &converters) {
    std::string out = "{\"converters\":[";
    for (std::size_t k = 0; k < converters.size(); ++k) {
        const ConverterInfo &i = converters[k]->info;
        const DeviceStatus s = converters[k]->feed.status();
        out += k ? ",{\"name\":" : "{\"name\":";
        acquisition::append_json_string(out, i.name);
        out += ",\"port\":";
        acquisition::append_json_string(out, i.port);
        out += ",\"device\":";
        acquisition::append_json_string(out, i.device);
        out += ",\"stable\":";
        acquisition::append_json_string(out, i.stable);
        out += std::string(",\"connected\":") + (s.connected ? "true" : "false") + ",\"state\":\"" +
               state_name(device_state(s)) + "\",\"readings\":" + std::to_string(s.readings) +
               ",\"failures\":" + std::to_string(s.failures) + ",\"pid\":" + std::to_string(s.pid) +
               ",\"restarts\":" + std::to_string(s.restarts) + ",\"interval_s\":";
        append_number(out, std::chrono::duration<double>(i.interval).count(), "%.6g");
        out += ",\"channels\":[";
        for (std::size_t c = 0; c < i.named.size(); ++c) {
            const acquisition::NamedChannel &n = i.named[c];
            out +=
                (c ? ",{\"channel\":" : "{\"channel\":") + std::to_string(n.channel) + ",\"name\":";
            acquisition::append_json_string(out, n.name);
            out += ",\"unit\":";
            acquisition::append_json_string(out, n.unit);
            out += ",\"decimals\":" + std::to_string(n.decimals) + '}';
        }
        out += "]}";
    }
    return out + "]}";
}

std::string mqtt_status_json(const mqtt::MqttStatus &s) {
    return std::string("{\"connected\":") + (s.connected ? "true" : "false") +
           ",\"dropped\":" + std::to_string(s.dropped) + '}';
}

} // namespace qm384::service::api
