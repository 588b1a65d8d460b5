// A plain HTTP client for the suite's own requests to qm384 serve on the loopback address.
#pragma once

#include <string>

namespace bench {

// One GET on a connection of its own; the whole answer, or "" when there was none.
std::string http_get(int port, const std::string &path);

} // namespace bench
