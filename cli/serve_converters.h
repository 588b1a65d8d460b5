// Which converters qm384 serve reads: -p PORT (repeatable) with --name PORT=NAME, or the
// [[converter]] entries of --config (all of them, or those that -p names by name or port).
// Every mistake is bad usage (exit status 2), found before any worker starts.
#pragma once

#include "acquisition/acquisition.h"
#include "config/config.h"
#include "service/converter.h"

#include <optional>
#include <string>
#include <vector>

namespace qm384::cli {

struct ConverterChoice {
    std::vector<std::string> ports; // -p, in the order given
    std::vector<std::string> names; // --name PORT=NAME
    std::string config_path;        // empty: no --config
    // From the command line; they win over the file's [serve] and its converters' own.
    std::optional<acquisition::Nanoseconds> interval;
    std::optional<std::uint32_t> timeout_ms;
};

struct ConverterSetup {
    service::Converters converters;
    std::optional<config::Config> file;
};

// The choice has -p or a config_path: serve's parser sees to that.
ConverterSetup choose_converters(const ConverterChoice &choice);

// Whether a text may name a converter: [a-z0-9_-]{1,32}.
bool converter_name_allowed(const std::string &name);

} // namespace qm384::cli
