// How every part of the service says no: why the thing asked cannot be done, or nothing when
// it can. The service's composition turns a refusal into the message the user reads.
#pragma once

#include <optional>
#include <string>

namespace qm384::service {

using Refusal = std::optional<std::string>;

} // namespace qm384::service
