#include "cli/command_options.h"

#include "acquisition/durations.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace qm384::cli {

CLI::Option *add_port_option(CLI::App &command, acquisition::PortArgument &port) {
    return command
        .add_option_function<std::string>(
            "-p,--port",
            [&port](const std::string &text) { port = *acquisition::parse_port(text); },
            std::string("the converter's port: ") + "COM number 0..255, or a device path")
        ->type_name("PORT")
        ->check(CLI::Validator(acquisition::check_port_text, ""))
        ->required();
}

CLI::Validator channel_number() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            const bool one_digit = text.size() == 1 && text[0] >= '1' && text[0] <= '8';
            return one_digit ? "" : "channels are 1 to 8, not " + text;
        },
        "");
}

CLI::Option *add_channels_option(CLI::App &command, std::vector<std::uint8_t> &channels) {
    return command.add_option("-c,--channel", channels, "channels to report, 1 to 8 (default all)")
        ->type_name("CH")
        ->check(channel_number());
}

CLI::Option *add_duration_option(CLI::App &command, const std::string &name,
                                 std::function<void(acquisition::Nanoseconds)> store,
                                 const std::string &description) {
    return command
        .add_option_function<std::string>(
            name, [store](const std::string &text) { store(*acquisition::parse_duration(text)); },
            description)
        ->type_name("DURATION")
        ->check(CLI::Validator(acquisition::check_duration_text, ""));
}

CLI::Option *add_duration_option(CLI::App &command, const std::string &name,
                                 acquisition::Nanoseconds &value, const std::string &description) {
    return add_duration_option(
        command, name, [&value](acquisition::Nanoseconds d) { value = d; }, description);
}

CLI::Option *add_timeout_option(CLI::App &command, std::uint32_t &timeout_ms) {
    return add_duration_option(
        command, "--timeout",
        [&timeout_ms](acquisition::Nanoseconds d) {
            // Whole milliseconds, rounded up: a short time-out must not become 0, no limit.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
            timeout_ms = static_cast<std::uint32_t>(std::min<long long>(ms, UINT32_MAX));
        },
        "longest wait for one reply (default 1s)");
}

CLI::Option *add_direct_option(CLI::App &command, bool &direct) {
    return command.add_flag("--direct", direct,
                            "open the port itself, never reading through a qm384 serve that holds "
                            "it (the port is then busy while it runs)");
}

void add_schedule_options(CLI::App &command, acquisition::AcquisitionOptions &options,
                          PortChoice &choice, const std::string &interval_description) {
    add_port_choice_options(command, choice);
    add_duration_option(command, "--interval", options.interval, interval_description);
    add_timeout_option(command, options.timeout_ms);
}

} // namespace qm384::cli
