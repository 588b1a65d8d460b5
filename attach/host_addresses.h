// Reaching a host by name as the usual command-line clients do (mosquitto_sub, curl): every
// address the name resolves to, in the system's order, until one takes the connection. Where
// localhost is ::1 first, a server on 127.0.0.1 alone is still reached.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm384::attach {

struct HostAddresses {
    std::vector<std::string> addresses; // numeric, in the order to try them
    std::string failure;                // why there are none: "cannot find the host NAME: ..."
};

// A literal address is itself; a name is looked up.
HostAddresses resolve_host(const std::string &host, std::uint16_t port);

struct Reached {
    std::string address; // the first that took a TCP connection; empty when none did
    std::string failure; // otherwise each address with its error, "::1: Connection refused; ..."
};

// Tries each address for up to `each`; `go_on` is asked before each one (a stop in between).
Reached first_reachable(
    const HostAddresses &host, std::uint16_t port, std::chrono::milliseconds each,
    const std::function<bool()> &go_on = [] { return true; });

} // namespace qm384::attach
