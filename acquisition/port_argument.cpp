#include "acquisition/port_number.h"

#include <cctype>

namespace qm384::acquisition {

bool numbered_form(const std::string &text) {
    std::size_t digits = 0;
    if (text.size() > 3 && std::toupper(static_cast<unsigned char>(text[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(text[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(text[2])) == 'M')
        digits = 3;
    return digits < text.size() &&
           text.find_first_not_of("0123456789", digits) == std::string::npos;
}

std::optional<PortArgument> parse_port_number(const std::string &text) {
    if (!numbered_form(text))
        return std::nullopt;
    int n = 0;
    for (char c : text.substr(text.find_first_of("0123456789"))) {
        n = n * 10 + (c - '0');
        if (n > 255)
            return std::nullopt;
    }
    PortArgument port;
    port.number = static_cast<std::uint8_t>(n);
    return port;
}

std::string check_port_text(const std::string &text) {
    return parse_port(text) ? "" : "not a port: \"" + text + "\" (" + port_forms() + ")";
}

} // namespace qm384::acquisition
