// The converters of one qm384 serve, in the order given: what each one is (fixed once serve has
// started), the feed of its readings and those taken on demand. Every part of the service takes
// them from here.
#pragma once

#include "config/converters.h"
#include "service/feed.h"
#include "service/on_demand.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm384::service {

// What a converter is, as the command line and the configuration file chose it.
using ConverterInfo = config::ChosenConverter;

// The feed's status also says which worker reads it (its pid, its restarts).
struct Converter {
    Converter(ConverterInfo i, std::string label)
        : info(std::move(i)), feed(info.name, std::move(label), info.device) {}
    ConverterInfo info;
    Feed feed;
    // Asked for by the HTTP side, which holds the converters as const.
    mutable OnDemand on_demand;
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
