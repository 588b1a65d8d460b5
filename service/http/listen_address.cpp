#include "service/http/listen_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qm384::service::http {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return std::nullopt;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt; // an IPv6 literal needs its brackets
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535)
        return std::nullopt;
    ListenAddress a;
    a.host = lower(host);
    a.port = static_cast<std::uint16_t>(value);
    return a;
}

ListenAddress bound_listen(ListenAddress given, const SocketAddress &bound) {
    given.port = bound.port;
    given.bound = bound.ip;
    given.loopback = is_loopback(bound.ip);
    given.wildcard = is_unspecified(bound.ip);
    return given;
}

std::string url_host(std::string_view host) {
    const std::string h = lower(host);
    return h.find(':') != std::string::npos ? "[" + h + "]" : h;
}

} // namespace qm384::service::http
