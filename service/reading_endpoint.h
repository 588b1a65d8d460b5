// GET /api/converters/NAME/reading: the converter's next reading, taken after the request
// came, as `qm384 read --json` gives it plus "uncertainty_ms" and "converter". It waits at
// most the converter's timeout and one interval, else 504; a failed reading is a 200 with its
// error, as read --json names it; an unknown NAME is a 404.
#pragma once

#include "feed.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm384::serve {

struct HttpReply; // http_server.h

struct ReadingEndpoint {
    std::string name;
    const Feed *feed = nullptr;
    std::chrono::nanoseconds interval{0};
    std::uint32_t timeout_ms = 0;
    std::vector<cli::NamedChannel> named;
};

// The reply to a GET of `path`; nothing when the path is not /api/converters/NAME/reading.
std::optional<HttpReply> reading_reply(const std::vector<ReadingEndpoint> &converters,
                                       std::string_view path);

} // namespace qm384::serve
