#include "cli/configured_port.h"

#include "acquisition/port_number.h"
#include "config/text_forms.h"

#include <cctype>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace qm384::cli {
namespace {

std::string check_port_choice(const std::string &text) {
    return config::converter_name_form(text) ? "" : acquisition::check_port_text(text);
}

std::vector<acquisition::NamedChannel> named_channels(const config::Converter &converter) {
    std::vector<acquisition::NamedChannel> named;
    for (const config::Channel &ch : converter.channels)
        named.push_back({ch.number, ch.name, ch.unit, ch.gain, ch.offset, ch.decimals, ch.label});
    return named;
}

std::string where(const config::Config &file, const config::Position &at) {
    return file.path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
}

} // namespace

void usage_fail(const std::string &message) {
    std::cerr << "qm384: " << message << std::endl;
    throw CLI::RuntimeError(2);
}

void add_port_choice_options(CLI::App &command, PortChoice &choice) {
    command
        .add_option("-p,--port", choice.port_text,
                    "the converter's port: COM number 0..255, or a device path; with --config "
                    "also a converter's name")
        ->type_name("PORT")
        ->check(CLI::Validator(check_port_choice, ""))
        ->required();
    command
        .add_option("--config", choice.config_path,
                    "configuration file (TOML): the [[converter]] of this port names channels "
                    "and scales them into their units")
        ->type_name("FILE");
}

Configuration configure(const PortChoice &choice, acquisition::AcquisitionOptions &options) {
    Configuration c;
    std::optional<acquisition::PortArgument> port = acquisition::parse_port(choice.port_text);
    if (choice.config_path.empty()) {
        if (!port)
            usage_fail(acquisition::check_port_text(choice.port_text));
        options.port = *port;
        return c;
    }
    try {
        c.file = config::load_config(choice.config_path);
    } catch (const config::Error &e) {
        usage_fail(e.what());
    }
    // Every converter's port is checked, not only the one chosen, as the file is checked whole.
    std::vector<acquisition::PortArgument> ports;
    for (const config::Converter &conv : c.file->converters) {
        const std::optional<acquisition::PortArgument> p = acquisition::parse_port(conv.port);
        if (!p)
            usage_fail(where(*c.file, conv.table) + ": converter \"" + conv.name +
                       "\": not a port: \"" + conv.port + "\" (" + acquisition::port_forms() + ")");
        ports.push_back(*p);
    }
    const config::Converter *chosen = config::find_converter(*c.file, choice.port_text);
    for (std::size_t i = 0; chosen == nullptr && port && i < ports.size(); ++i) {
        if (same_port(ports[i], *port))
            chosen = &c.file->converters[i];
    }
    if (chosen == nullptr) {
        std::string known;
        for (const config::Converter &conv : c.file->converters)
            known += (known.empty() ? "" : ", ") + conv.name + " (port " + conv.port + ")";
        usage_fail(choice.config_path + ": no [[converter]] has the port or name " +
                   choice.port_text + (known.empty() ? " (it has none)" : " (" + known + ")"));
    }
    c.converter = *chosen;
    options.port = ports[static_cast<std::size_t>(chosen - c.file->converters.data())];
    options.named = named_channels(*chosen);
    return c;
}

std::string default_converter_name(const acquisition::PortArgument &port) {
    if (port.path.empty())
        return "com" + std::to_string(port.number);
    std::error_code ignored;
    const std::filesystem::path device = std::filesystem::canonical(port.path, ignored);
    std::string name =
        (device.empty() ? std::filesystem::path(port.path) : device).filename().string();
    for (char &ch : name) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '_')
            ch = '_';
    }
    return name.substr(0, 32);
}

} // namespace qm384::cli
