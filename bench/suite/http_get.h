// A plain HTTP client for the suite's own requests to qm384 serve on the loopback address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// One GET on a connection of its own; the whole answer, or "" when there was none.
std::string http_get(int port, const std::string &path);

// Each number after `key` in a JSON text, in order.
std::vector<std::int64_t> numbers_after(const std::string &text, const std::string &key);

} // namespace bench
