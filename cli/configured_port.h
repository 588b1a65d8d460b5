// -p and --config of the commands that read named channels: the [[converter]] of the
// configuration file whose port is the -p port (or whose name -p gives) names the channels and
// their scales. A bad file or choice is bad usage: "qm384: FILE:LINE:COLUMN: message", exit
// status 2, before any port is opened.
#pragma once

#include "acquisition/acquisition.h"
#include "config/config.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace qm384::cli {

struct PortChoice {
    std::string port_text;
    std::string config_path; // empty: no --config
};

// The configuration behind a command, once resolved.
struct Configuration {
    std::optional<config::Config> file;
    std::optional<config::Converter> converter;
    std::string name; // the converter's, or the default for the port
};

// -p PORT (required; with --config also a converter's name) and --config FILE.
void add_port_choice_options(CLI::App &command, PortChoice &choice);

// Loads and checks the file, picks the converter and fills options.port and options.named.
Configuration configure(const PortChoice &choice, acquisition::AcquisitionOptions &options);

// The file at path, loaded and checked; a bad one ends the command as bad usage.
config::Config load_config_or_fail(const std::string &path);

} // namespace qm384::cli
