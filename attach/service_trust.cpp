#include "attach/service_trust.h"

#include <algorithm>

namespace qm384::attach {
namespace {

// The tool's own name on every platform; a copy under another name is not taken for it.
bool our_program(const std::string &name) {
    return name == "qm384" || name == "qm384.exe";
}

} // namespace

bool believed(const ServiceFacts &f) {
    if (!f.process || f.owner.empty() || f.process_user != f.owner || !our_program(f.program))
        return false;
    return std::any_of(f.listening.begin(), f.listening.end(), [&](const ListeningSocket &s) {
        return s.port == f.port && s.user == f.owner &&
               (!f.holds ||
                std::find(f.holds->begin(), f.holds->end(), s.holder) != f.holds->end());
    });
}

std::optional<std::uint16_t> url_port(const std::string &url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return std::nullopt;
    const std::size_t end = url.find('/', scheme + 3);
    const std::string authority = url.substr(scheme + 3, end - (scheme + 3));
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string::npos || colon + 1 == authority.size() ||
        authority.size() - colon - 1 > 5 ||
        authority.find_first_not_of("0123456789", colon + 1) != std::string::npos)
        return std::nullopt;
    const unsigned long port = std::stoul(authority.substr(colon + 1));
    if (port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

} // namespace qm384::attach
