// The history as /api/history answers it, and the store's state as /api/status and /metrics
// say it.
#pragma once

#include "service/history/reader.h"
#include "service/history/store.h"

#include <cstdint>
#include <string>

namespace qm384::service::history {

struct HistoryReply {
    int status = 200; // HTTP
    std::string body; // JSON
};

// ?converter=&from=&to=&points= over the store at path; `to` defaults to now_ns, points to 2000.
HistoryReply history_reply(const std::string &path, const std::string &converter,
                           const std::string &from, const std::string &to,
                           const std::string &points, std::int64_t now_ns);

// One row as the reply holds it.
void append_raw_row(std::string &out, const RawRow &row, const std::vector<NamedChannel> &named);
void append_bucket_row(std::string &out, const Bucket &bucket,
                       const std::vector<NamedChannel> &named);

// {"state": "writing" | "stopped" | "off", "file", "problem", "written", "dropped"}; nullptr: off.
std::string history_status_json(const Store *store);
std::string history_metrics_text(const Store *store);

} // namespace qm384::service::history
