#include "acquisition/port_number.h"

#include <cctype>

namespace qm384::acquisition {

std::optional<PortArgument> parse_port_number(const std::string &digits) {
    if (digits.empty() || digits.size() > 3)
        return std::nullopt;
    int n = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > 255)
        return std::nullopt;
    PortArgument port;
    port.number = static_cast<std::uint8_t>(n);
    return port;
}

std::string check_port_text(const std::string &text) {
    return parse_port(text) ? "" : "not a port: \"" + text + "\" (" + port_forms() + ")";
}

} // namespace qm384::acquisition
