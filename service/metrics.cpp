#include "metrics.h"

#include <string_view>

namespace qm384::serve {
namespace {

// A label value: backslash, double quote and line feed escaped.
std::string label_value(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

void family(std::string &out, const char *name, const char *type, const char *help) {
    out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

} // namespace

std::string metrics_text(const DeviceStatus &s) {
    const std::string port = "port=\"" + label_value(s.port) + '"';
    std::string out;
    family(out, "qm384_channel_millivolts", "gauge", "Latest good reading of the channel, in mV.");
    if (s.has_latest) {
        for (std::size_t k = 0; k < s.latest.size(); ++k)
            out += "qm384_channel_millivolts{" + port + ",channel=\"" + std::to_string(k + 1) +
                   "\"} " + std::to_string(s.latest[k]) + '\n';
    }
    const struct {
        const char *name, *type, *help;
        std::uint64_t value;
    } singles[] = {
        {"qm384_readings_total", "counter", "Good readings since the start.", s.readings},
        {"qm384_failures_total", "counter", "Failed readings since the start.", s.failures},
        {"qm384_skipped_slots_total", "counter",
         "Slots of the schedule skipped because a reading took longer than the interval.",
         s.skipped},
        {"qm384_connected", "gauge", "1 while the device is there, 0 while waiting for it.",
         s.connected ? 1u : 0u},
        {"qm384_record_errors_total", "counter",
         "Recordings stopped because their file could not be written.", s.record.errors},
    };
    for (const auto &m : singles) {
        family(out, m.name, m.type, m.help);
        out += std::string(m.name) + '{' + port + "} " + std::to_string(m.value) + '\n';
    }
    return out;
}

} // namespace qm384::serve
