// The same port on Windows: the same COM device, however it was written.
#include "config/converters.h"

namespace qm384::config {

bool same_port(const acquisition::PortArgument &a, const acquisition::PortArgument &b) {
    return acquisition::port_device(a) == acquisition::port_device(b);
}

} // namespace qm384::config
