// -p and --config of the commands that read named channels: the [[converter]] of the
// configuration file whose port is the -p port (or whose name -p gives) names the channels and
// their scales. A bad file is bad usage: "qm384: FILE:LINE:COLUMN: message", exit status 2,
// before any port is opened.
//
// The same port: the same number, the same path text, or (Linux) the same device as the
// ports component tells devices apart, so /dev/serial/by-id/... matches the /dev/ttyUSB0 it
// leads to and a COM number matches the device it resolves to.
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
};

// -p PORT (required; with --config also a converter's name) and --config FILE.
void add_port_choice_options(CLI::App &command, PortChoice &choice);

// Loads and checks the file, picks the converter and fills options.port and options.named.
Configuration configure(const PortChoice &choice, acquisition::AcquisitionOptions &options);

// Whether two port arguments reach the same device.
bool same_port(const acquisition::PortArgument &a, const acquisition::PortArgument &b);

// The converter's name when the file names none: com<N>, or the tty name of a path's device.
std::string default_converter_name(const acquisition::PortArgument &port);

// Ends the command with exit status 2, saying "qm384: message".
[[noreturn]] void usage_fail(const std::string &message);

} // namespace qm384::cli
