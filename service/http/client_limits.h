// How many pages may follow the readings live at once, in all and from one address; how many
// connections of any kind may be open, in all and from one address, so that one address cannot
// take the room of all others; how many TLS handshakes one address may have under way.
#pragma once

#include <cstddef>

namespace qm384::serve {

struct ClientLimits {
    std::size_t total = 256;
    std::size_t per_address = 64;
    std::size_t connections = 2304; // lowered to what the descriptors allow at start
    std::size_t connections_per_address = 256;
    std::size_t handshakes_per_address = 8;
};

} // namespace qm384::serve
