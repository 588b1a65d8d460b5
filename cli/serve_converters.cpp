#include "cli/serve_converters.h"

#include "cli/configured_port.h"
#include "cli/fail.h"

namespace qm384::cli {

ConverterSetup choose_converters(const ConverterChoice &choice) {
    ConverterSetup setup;
    if (!choice.config_path.empty())
        setup.file = load_config_or_fail(choice.config_path);
    std::vector<config::ChosenConverter> chosen;
    try {
        chosen = config::choose_converters(choice, setup.file ? &*setup.file : nullptr);
    } catch (const config::Error &e) {
        fail(e.what(), bad_usage);
    }
    for (config::ChosenConverter &c : chosen) {
        std::string label = acquisition::port_label(c.argument);
        setup.converters.push_back(
            std::make_unique<service::Converter>(std::move(c), std::move(label)));
    }
    return setup;
}

} // namespace qm384::cli
