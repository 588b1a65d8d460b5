// IP addresses as the system reads them: a literal in a Host header or in --listen,
// and the address a listening socket is bound to.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qm384::service::http {

struct IpAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{}; // the first 4 for IPv4
};

bool operator==(const IpAddress &a, const IpAddress &b);

// A dotted quad ("127.0.0.1"), as inet_pton takes it: no "127.1", no "0x7f.0.0.1".
std::optional<IpAddress> parse_ipv4(std::string_view text);
// An IPv6 literal without its brackets ("::1", "::ffff:127.0.0.1").
std::optional<IpAddress> parse_ipv6(std::string_view text);

// 127.0.0.0/8, ::1, or 127.0.0.0/8 mapped into IPv6: only this machine reaches it.
bool is_loopback(const IpAddress &a);
// 0.0.0.0 or ::: every address of the machine.
bool is_unspecified(const IpAddress &a);

struct SocketAddress {
    IpAddress ip;
    std::uint16_t port = 0;
};

// The address that a socket (an int on POSIX, a SOCKET on Windows) is bound to.
std::optional<SocketAddress> socket_address(std::uintptr_t socket);

} // namespace qm384::service::http
