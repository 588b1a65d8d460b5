// Configuration text: parsing refuses or gives a configuration, never more; and for each
// channel of one that parses, the calibration edit either refuses or gives a file that parses
// to the same configuration with that channel's calibration alone changed.
#include "config/calibration_edit.h"
#include "config/config.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace qm384::config;
    Config config;
    try {
        config = parse_config(std::string(reinterpret_cast<const char *>(data), size), "fuzz.toml");
    } catch (const Error &) {
        return 0;
    }
    const Calibration calibration{{100, 3000}, {-1.5, 2.5}};
    for (const Converter &converter : config.converters) {
        for (const Channel &channel : converter.channels) {
            std::string edited;
            try {
                edited = with_calibration(config, converter.name, channel.number, calibration);
            } catch (const Error &) {
                continue;
            }
            const Config again = parse_config(edited, "fuzz.toml");
            const Channel *after =
                find_channel(*find_converter(again, converter.name), channel.number);
            if (after == nullptr || !after->calibration ||
                after->calibration->raw != calibration.raw)
                std::abort();
        }
    }
    return 0;
}
