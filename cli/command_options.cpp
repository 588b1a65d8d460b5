#include "command_options.h"

#include "durations.h"

#include <functional>
#include <iostream>

namespace qm384::cli {

CLI::Option *add_port_option(CLI::App &command, PortSpec &port) {
    return command
        .add_option_function<std::string>(
            "-p,--port", [&port](const std::string &text) { port = *parse_port(text); },
            std::string("the converter's port: ") + "COM number 0..255, or a device path")
        ->type_name("PORT")
        ->check(CLI::Validator(check_port_text, "PORT"))
        ->required();
}

CLI::Option *add_channels_option(CLI::App &command, std::vector<std::uint8_t> &channels) {
    return command.add_option("-c,--channel", channels, "channels to report, 1 to 8 (default all)")
        ->type_name("CH")
        ->check(CLI::Range(1, 8));
}

CLI::Option *add_duration_option(CLI::App &command, const std::string &name,
                                 std::function<void(Nanoseconds)> store,
                                 const std::string &description) {
    return command
        .add_option_function<std::string>(
            name, [store](const std::string &text) { store(*parse_duration(text)); }, description)
        ->type_name("DURATION")
        ->check(CLI::Validator(check_duration_text, "DURATION"));
}

CLI::Option *add_duration_option(CLI::App &command, const std::string &name, Nanoseconds &value,
                                 const std::string &description) {
    return add_duration_option(
        command, name, [&value](Nanoseconds d) { value = d; }, description);
}

CLI::Option *add_timeout_option(CLI::App &command, std::uint32_t &timeout_ms) {
    return add_duration_option(
        command, "--timeout",
        [&timeout_ms](Nanoseconds d) {
            timeout_ms = static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
        },
        "longest wait for one reply (default 1s)");
}

void fail(const std::string &message) {
    std::cerr << "qm384: " << message << std::endl;
    throw CLI::RuntimeError(1);
}

} // namespace qm384::cli
