// GET /api/converters/NAME/reading: a reading of the converter that ends after the request
// came (its worker takes one on demand when its next slot is further away than a reading
// takes), as `qm384 read --json` gives it plus "uncertainty_ms" and "converter". It waits at
// most the converter's timeout and one interval (and a little for the reading's way from its
// worker), else 504; a failed reading is a 200 with its error, as read --json names it; an
// unknown NAME is a 404. With ?scheduled=1 it is the next reading of the service's own slots
// and none is taken on demand: for a client that reads on the service's schedule (log, watch),
// whose every row would otherwise cost the converter one more exchange.
#pragma once

#include "service/converter.h"

#include <optional>
#include <string_view>

namespace qm384::service::http {
struct HttpReply;
}

namespace qm384::service::api {

// The reply to a GET of `path`; nothing when the path is not /api/converters/NAME/reading.
std::optional<http::HttpReply> reading_reply(const Converters &converters, std::string_view path,
                                             bool scheduled);

} // namespace qm384::service::api
