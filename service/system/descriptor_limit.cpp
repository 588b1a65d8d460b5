#include "service/system/descriptor_limit.h"

namespace qm384::service::system {
namespace {

// Standard streams, listening sockets, the store, log and config files, the event loop's own.
constexpr std::size_t kept_for_the_service = 64;
// Each worker's pipes and process handles, its recording and capture files, a restart's overlap.
constexpr std::size_t kept_per_converter = 8;

} // namespace

std::size_t connections_within(std::size_t limit, std::size_t converters) {
    const std::size_t kept = kept_for_the_service + kept_per_converter * converters;
    return limit > kept + 16 ? limit - kept : 16;
}

} // namespace qm384::service::system
