// An [[alarm]] of the configuration file: a rule on one channel of a converter (a limit, a rate
// of change, or the converter gone quiet) and what to do when it is raised.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm384::config {

enum class AlarmKind { limit, rate, stale };

struct AlarmCapture {
    std::chrono::nanoseconds before{0};
    std::chrono::nanoseconds after{0};
};

struct AlarmWebhook {
    std::string url; // http:// or https://
    std::string token_file;
    std::string ca_file; // empty: the system's
};

struct Alarm {
    std::string name;
    std::string converter;
    std::string channel; // as written: a named channel or chN; empty for stale
    std::uint8_t channel_number = 0;
    std::string unit;                // the channel's, "mV" for chN
    double gain = 1.0, offset = 0.0; // the channel's scale
    AlarmKind kind = AlarmKind::limit;
    std::optional<double> below, above;
    double hysteresis = 0.0;
    std::chrono::nanoseconds delay{0}, clear_delay{0};
    double rate = 0.0; // units per second
    std::chrono::nanoseconds window{0};
    std::chrono::nanoseconds stale{0};
    bool latch = false;
    std::string severity = "warning";
    std::optional<AlarmCapture> capture;
    std::vector<std::string> command; // argv; the program's path made absolute
    std::optional<AlarmWebhook> webhook;
};

} // namespace qm384::config
