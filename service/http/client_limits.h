// How many pages may follow the readings live at once, in all and from one address; how many
// connections of any kind may be open, in all and from one address, so that one address cannot
// take the room of all others; how many TLS handshakes one address may have under way.
#pragma once

#include <algorithm>
#include <cstddef>

namespace qm384::service::http {

struct ClientLimits {
    std::size_t total = 256;
    std::size_t per_address = 64;
    std::size_t connections = 2304;
    std::size_t connections_per_address = 256;
    std::size_t handshakes_per_address = 8;
};

// The connection caps that go with the stream caps given and the connections the descriptors
// allow: room beside the streams for requests of other kinds, in all and from one address.
inline ClientLimits with_connection_caps(ClientLimits limits, std::size_t possible) {
    limits.connections = std::min(limits.total + 2048, possible);
    limits.connections_per_address = limits.per_address + 192;
    return limits;
}

} // namespace qm384::service::http
