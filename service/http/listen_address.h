// --listen HOST:PORT: where the server binds, and whether only this machine reaches it.
#pragma once

#include "service/http/ip_address.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm384::service::http {

constexpr const char *default_listen = "127.0.0.1:8384";
// What a listen address looks like, for the message that refuses one.
constexpr const char *listen_address_form =
    "expected HOST:PORT, such as 127.0.0.1:8384, [::1]:8384 or 0.0.0.0:8384";

struct ListenAddress {
    std::string host;       // as given, without the brackets of an IPv6 literal
    std::uint16_t port = 0; // 0: any free port
    // Known once bound, from the socket itself: a name may resolve to anything.
    IpAddress bound{};
    bool loopback = false; // bound to 127.0.0.0/8 or ::1
    bool wildcard = false; // bound to 0.0.0.0 or :: (every address of the machine)
};

// "127.0.0.1:8384", "[::1]:0", "0.0.0.0:8384", "localhost:8384", "labpc.example:80";
// nothing when it is not HOST:PORT with a port of 0 to 65535.
std::optional<ListenAddress> parse_listen_address(std::string_view text);

// `given` as the server bound it: the socket's own address and port.
ListenAddress bound_listen(ListenAddress given, const SocketAddress &bound);

// Host names compare without regard to case.
std::string lower(std::string_view text);

// HOST as it goes into a URL or a Host header: an IPv6 literal in brackets, lower case.
std::string url_host(std::string_view host);

} // namespace qm384::service::http
