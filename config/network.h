// A client network as [modbus] allow names it: "192.168.1.0/24", "10.0.0.7", "fd00::/8",
// "::1". Written out here rather than left to inet_pton, so that the check of the file is the
// same on every platform and in the Python package.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qm384::config {

struct Network {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{}; // the first 4 for IPv4
    std::uint8_t prefix = 0;              // leading bits that an address must share
};

// ADDRESS or ADDRESS/PREFIX; an address alone is a network of one. Host bits past the prefix
// are allowed (and ignored).
std::optional<Network> parse_network(std::string_view text);

// Whether the address is in the network; an IPv4 address seen through an IPv6 socket
// (::ffff:a.b.c.d) counts as the IPv4 one.
bool in_network(const Network &network, bool v6, const std::array<std::uint8_t, 16> &bytes);

// 127.0.0.0/8, ::1 or ::ffff:127.0.0.0/104: only this machine reaches it.
bool is_loopback(const Network &address);

} // namespace qm384::config
