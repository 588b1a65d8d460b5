#include "cli/configured_port.h"

#include "cli/fail.h"
#include "config/converters.h"
#include "config/text_forms.h"

namespace qm384::cli {
namespace {

std::string check_port_choice(const std::string &text) {
    return config::converter_name_form(text) ? "" : acquisition::check_port_text(text);
}

} // namespace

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

config::Config load_config_or_fail(const std::string &path) {
    try {
        return config::load_config(path);
    } catch (const config::Error &e) {
        fail(e.what(), bad_usage);
    }
}

Configuration configure(const PortChoice &choice, acquisition::AcquisitionOptions &options) {
    Configuration c;
    if (!choice.config_path.empty())
        c.file = load_config_or_fail(choice.config_path);
    try {
        config::OneChoice one =
            config::choose_converter(choice.port_text, c.file ? &*c.file : nullptr);
        options.port = one.converter.argument;
        options.named = std::move(one.converter.named);
        c.converter = std::move(one.entry);
        c.name = std::move(one.converter.name);
    } catch (const config::Error &e) {
        fail(e.what(), bad_usage);
    }
    return c;
}

} // namespace qm384::cli
