#include "acquisition/existing_ports.h"

#include "ports/port_list.h"

namespace qm384::acquisition {

std::string existing_ports(const std::string &failed) {
    std::string text;
    for (const ports::Port &p : ports::list_ports(""))
        if (p.device != failed)
            text += (text.empty() ? "" : ", ") + p.device;
    return text.empty() ? "no serial ports exist here" : "ports here: " + text;
}

} // namespace qm384::acquisition
