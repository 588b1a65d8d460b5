// Times as /api/history and qm384 export take them: 2027-01-05, or 2027-01-05T22:00:00Z with
// seconds, fractions and a zone (Z or +01:00) as ISO 8601 writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm384::service::history {

// UTC ns since 1970; nothing for another text.
std::optional<std::int64_t> parse_iso_time(const std::string &text);
// "2027-01-05T22:00:00.123Z"
std::string iso_time_text(std::int64_t utc_ns);

} // namespace qm384::service::history
