// The same port on Windows: the same COM device, however it was written.
#include "cli/configured_port.h"

namespace qm384::cli {

bool same_port(const PortArgument &a, const PortArgument &b) {
    return port_device(a) == port_device(b);
}

} // namespace qm384::cli
