// Where the store is: the running service names its file in /api/status; without one, the
// configuration's record folder, or the current folder.
#pragma once

#include <optional>
#include <string>

namespace qm384::service::history {

// The "history" "file" of an /api/status body; nothing when the history is off or the body
// is not such a text.
std::optional<std::string> store_file_in_status(const std::string &status_json);

// `history` as [serve] writes it, in the record folder `record_dir` ("" when off).
std::string store_file_in(const std::string &record_dir, const std::string &history);

} // namespace qm384::service::history
