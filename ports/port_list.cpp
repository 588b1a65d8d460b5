#include "ports/port_list.h"

namespace qm384::ports {

std::string holders_text(const std::vector<Holder> &holders) {
    std::string text;
    for (const Holder &h : holders) {
        text += (text.empty() ? "" : ", ") + std::to_string(h.pid);
        if (!h.name.empty())
            text += " (" + h.name + ")";
    }
    return text;
}

} // namespace qm384::ports
