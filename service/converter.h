// The converters of one qm384 serve, in the order given: what each one is (fixed once serve has
// started) and the feed of its readings. Every part of the service takes them from here.
#pragma once

#include "acquisition/named_channel.h"
#include "service/feed.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm384::service {

struct ConverterInfo {
    std::string name;   // "bench-a"
    std::string port;   // as the user gave it: "3", "COM3", a path
    std::string device; // what it names: "/dev/ttyUSB0", "COM3"
    std::string stable; // /dev/serial/by-id/... or "" (Windows: "COM3")
    std::vector<acquisition::NamedChannel> named;
    std::chrono::nanoseconds interval{std::chrono::milliseconds(100)};
    std::uint32_t timeout_ms = 1000;
};

// The feed's status also says which worker reads it (its pid, its restarts).
struct Converter {
    Converter(ConverterInfo i, std::string label)
        : info(std::move(i)), feed(info.name, std::move(label), info.device) {}
    ConverterInfo info;
    Feed feed;
};

using Converters = std::vector<std::unique_ptr<Converter>>;

// The converter of that name, or nullptr.
inline const Converter *find_converter(const Converters &converters, std::string_view name) {
    for (const auto &c : converters) {
        if (c->info.name == name)
            return c.get();
    }
    return nullptr;
}

} // namespace qm384::service
