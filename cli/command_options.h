// Options that several sub-commands share, with their checks: a bad value is a
// usage error (exit status 2) with a message that says what is expected.
#pragma once

#include "acquisition/acquisition.h"
#include "acquisition/port_argument.h"
#include "cli/configured_port.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm384::cli {

CLI::Option *add_port_option(CLI::App &command, acquisition::PortArgument &port);
// -c CH: 1 to 8, said in our words rather than the parser's.
CLI::Validator channel_number();
CLI::Option *add_channels_option(CLI::App &command, std::vector<std::uint8_t> &channels);
CLI::Option *add_duration_option(CLI::App &command, const std::string &name,
                                 acquisition::Nanoseconds &value, const std::string &description);
CLI::Option *add_duration_option(CLI::App &command, const std::string &name,
                                 std::function<void(acquisition::Nanoseconds)> store,
                                 const std::string &description);
// --timeout: how long one exchange may take, in whole milliseconds.
CLI::Option *add_timeout_option(CLI::App &command, std::uint32_t &timeout_ms);

// --direct of the commands that read: the port itself, never through a qm384 serve that holds it.
CLI::Option *add_direct_option(CLI::App &command, bool &direct);

// The options of every command that reads on a schedule: -p, --config, --interval, --timeout.
void add_schedule_options(CLI::App &command, acquisition::AcquisitionOptions &options,
                          PortChoice &choice, const std::string &interval_description);

} // namespace qm384::cli
