// The descriptors the service may hold. Service managers leave the soft limit at 1024 for
// select()'s sake and expect a program that needs more to raise it to the hard limit itself.
#pragma once

#include <cstddef>

namespace qm384::service::system {

// Raises the soft limit on open descriptors to the hard one; the limit now in force.
std::size_t raise_descriptor_limit();

// How many client connections fit in `limit` descriptors beside what the service keeps for
// itself: the workers' pipes, the record files, the store, the listening sockets.
std::size_t connections_within(std::size_t limit, std::size_t converters);

} // namespace qm384::service::system
