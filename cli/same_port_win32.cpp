// The same port on Windows: the same COM device, however it was written.
#include "cli/configured_port.h"

namespace qm384::cli {

bool same_port(const acquisition::PortArgument &a, const acquisition::PortArgument &b) {
    return acquisition::port_device(a) == port_device(b);
}

} // namespace qm384::cli
