#include "service/api/metrics.h"

#include "service/mqtt/publisher.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace qm384::service::api {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0:
// no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence(std::string_view text) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xbf)
            return 0;
    return length;
}

// A label value: valid UTF-8 (each stray byte becomes U+FFFD, as a port path on
// POSIX may hold any bytes), with backslash, double quote and line feed escaped.
std::string label_value(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t n = utf8_sequence(text);
        if (n == 0) {
            out += "\xef\xbf\xbd";
            text.remove_prefix(1);
            continue;
        }
        if (text.front() == '\\' || text.front() == '"')
            out += '\\';
        if (text.front() == '\n')
            out += "\\n";
        else
            out += text.substr(0, n);
        text.remove_prefix(n);
    }
    return out;
}

// Thousandths as a decimal, without the locale's say in it: mV as volts, ms as seconds.
std::string thousandths(std::int64_t value) {
    const std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(-(value + 1)) + 1
                                              : static_cast<std::uint64_t>(value);
    std::string fraction = std::to_string(magnitude % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return (value < 0 ? "-" : "") + std::to_string(magnitude / 1000) + '.' + fraction;
}

void family(std::string &out, const char *name, const char *type, const char *help) {
    out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

} // namespace

std::string metrics_text(const std::vector<ConverterMetrics> &converters) {
    std::vector<std::string> labels; // converter="..",port=".."
    for (const ConverterMetrics &c : converters)
        labels.push_back("converter=\"" + label_value(c.status.converter) + "\",port=\"" +
                         label_value(c.status.port) + '"');
    // Only a value read just now: a gauge that stood still while the device is
    // away or failing would pass for a reading.
    const auto current = [](const DeviceStatus &s) {
        return device_state(s) == DeviceState::connected && s.has_latest;
    };
    std::string out;
    family(out, "qm384_channel_volts", "gauge",
           "The channel's value in the latest reading, while that reading was good.");
    for (std::size_t i = 0; i < converters.size(); ++i) {
        const DeviceStatus &s = converters[i].status;
        if (!current(s))
            continue;
        for (std::size_t k = 0; k < s.latest.size(); ++k)
            out += "qm384_channel_volts{" + labels[i] + ",channel=\"" + std::to_string(k + 1) +
                   "\"} " + thousandths(s.latest[k]) + '\n';
    }
    family(out, "qm384_channel_value", "gauge",
           "A named channel's value in its unit, in the latest reading, while that reading was "
           "good.");
    for (std::size_t i = 0; i < converters.size(); ++i) {
        const DeviceStatus &s = converters[i].status;
        if (!current(s))
            continue;
        for (const acquisition::NamedChannel &n : converters[i].named) {
            out += "qm384_channel_value{" + labels[i] + ",channel=\"" + std::to_string(n.channel) +
                   "\",name=\"" + label_value(n.name) + "\",unit=\"" + label_value(n.unit) + "\"} ";
            acquisition::append_named_value(out, n, s.latest[n.channel - 1]);
            out += '\n';
        }
    }
    family(out, "qm384_last_reading_timestamp_seconds", "gauge",
           "UTC time of the latest good reading, in seconds since 1970; absent before the first.");
    for (std::size_t i = 0; i < converters.size(); ++i) {
        const DeviceStatus &s = converters[i].status;
        using namespace std::chrono;
        if (s.has_latest)
            out +=
                "qm384_last_reading_timestamp_seconds{" + labels[i] + "} " +
                thousandths(duration_cast<milliseconds>(s.latest_time.time_since_epoch()).count()) +
                '\n';
    }
    const struct {
        const char *name, *type, *help;
        std::uint64_t DeviceStatus::*counter;
        bool DeviceStatus::*flag;
    } singles[] = {
        {"qm384_readings_total", "counter", "Good readings since the start.",
         &DeviceStatus::readings, nullptr},
        {"qm384_failures_total", "counter", "Failed readings since the start.",
         &DeviceStatus::failures, nullptr},
        {"qm384_skipped_slots_total", "counter",
         "Slots of the schedule skipped because a reading took longer than the interval.",
         &DeviceStatus::skipped, nullptr},
        {"qm384_connected", "gauge", "1 while the device is there, 0 while waiting for it.",
         nullptr, &DeviceStatus::connected},
        {"qm384_consecutive_failures", "gauge",
         "Failed readings since the last good one; above 0 the device is there but failing.",
         &DeviceStatus::consecutive_failures, nullptr},
        {"qm384_worker_restarts_total", "counter",
         "Times the converter's worker process ended by itself and was started again.",
         &DeviceStatus::restarts, nullptr},
        {"qm384_record_errors_total", "counter",
         "Recordings stopped because their file could not be written.", nullptr, nullptr},
    };
    for (const auto &m : singles) {
        family(out, m.name, m.type, m.help);
        for (std::size_t i = 0; i < converters.size(); ++i) {
            const DeviceStatus &s = converters[i].status;
            const std::uint64_t value = m.counter ? s.*m.counter
                                        : m.flag  ? (s.*m.flag ? 1u : 0u)
                                                  : s.record.errors;
            out += std::string(m.name) + '{' + labels[i] + "} " + std::to_string(value) + '\n';
        }
    }
    return out;
}

std::string mqtt_metrics_text(const mqtt::MqttStatus &s) {
    std::string out;
    family(out, "qm384_mqtt_connected", "gauge", "1 while connected to the MQTT broker, else 0.");
    out += std::string("qm384_mqtt_connected ") + (s.connected ? "1" : "0") + '\n';
    family(out, "qm384_mqtt_dropped_total", "counter",
           "Messages not published to the MQTT broker, as it was away or not taking them.");
    out += "qm384_mqtt_dropped_total " + std::to_string(s.dropped) + '\n';
    return out;
}

} // namespace qm384::service::api
