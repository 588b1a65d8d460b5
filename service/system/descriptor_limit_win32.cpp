#include "service/system/descriptor_limit.h"

namespace qm384::service::system {

// Sockets are handles on Windows, bounded by memory rather than by a per-process limit.
std::size_t raise_descriptor_limit() {
    return static_cast<std::size_t>(1) << 16;
}

} // namespace qm384::service::system
