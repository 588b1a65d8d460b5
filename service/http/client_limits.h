// How many pages may follow the readings live at once, in all and from one address.
#pragma once

#include <cstddef>

namespace qm384::service::http {

struct ClientLimits {
    std::size_t total = 256;
    std::size_t per_address = 64;
};

} // namespace qm384::service::http
