#include "acquisition/port_messages.h"

#include "qm384.h"

namespace qm384::acquisition {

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
    // A code without a sentence of its own is still shown by number, so it is not lost.
    default:
        return "reading " + from + " failed with error " + std::to_string(code);
    }
}

} // namespace qm384::acquisition
