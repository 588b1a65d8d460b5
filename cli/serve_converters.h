// Which converters qm384 serve reads: -p PORT (repeatable) with --name PORT=NAME, or the
// [[converter]] entries of --config (all of them, or those that -p names by name or port).
// Every mistake is bad usage (exit status 2), found before any worker starts.
#pragma once

#include "config/config.h"
#include "config/converters.h"
#include "service/converter.h"

#include <optional>
#include <string>

namespace qm384::cli {

struct ConverterChoice : config::ManyChoice {
    std::string config_path; // empty: no --config
};

struct ConverterSetup {
    service::Converters converters;
    std::optional<config::Config> file;
};

// The choice has -p or a config_path: serve's parser sees to that.
ConverterSetup choose_converters(const ConverterChoice &choice);

} // namespace qm384::cli
