// The same port on Linux: the same number or path text, or the same device as ports/ tells
// devices apart (a by-id link and the ttyUSB it leads to, a number and the device it reaches).
#include "config/converters.h"

#include "ports/rooted_path.h"

namespace qm384::config {

bool same_port(const acquisition::PortArgument &a, const acquisition::PortArgument &b) {
    if (a.path == b.path && (!a.path.empty() || a.number == b.number))
        return true;
    const std::string da = acquisition::port_device(a), db = acquisition::port_device(b);
    ports::DeviceId ia{}, ib{};
    return ports::device_id("", da.c_str(), ia) && ports::device_id("", db.c_str(), ib) &&
           ports::same_device(ia, ib);
}

} // namespace qm384::config
