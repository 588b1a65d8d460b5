#include "port_number.h"

#include "qm384.h"

#include <cctype>

namespace qm384::cli {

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

std::string reading_failure_text(const PortArgument &port, std::uint8_t code) {
    const std::string from = port_label(port);
    switch (code) {
    case QM384_TX_ERROR:
        return "could not send the request to " + from + "; is the adapter still plugged in?";
    case QM384_RX_ERROR:
        return "no reply from " + from +
               " within the time-out; check the cable, and that "
               "this is the converter's port";
    case QM384_CONTROL_SUM_ERROR:
        return "bad check byte in the reply from " + from +
               "; noise on the line, or "
               "another device on this port";
    default:
        return "reading " + from + " failed with error " + std::to_string(code);
    }
}

} // namespace qm384::cli
