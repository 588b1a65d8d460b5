// Values that a test moves while the simulator runs: a file of "V1,...,V8", looked at before
// each reply and read again only when it changed (another file renamed over it, or written).
#pragma once

#include "sim/frames.h"

#include <optional>
#include <string>

namespace qm384::sim {

class ValuesFile {
  public:
    explicit ValuesFile(std::string path) : path_(std::move(path)) {}

    // The file's values; the last good ones while it is missing or unreadable, none before any.
    std::optional<Values> current();

  private:
    std::string path_;
    long long seen_ino_ = -1, seen_ns_ = -1, seen_size_ = -1;
    std::optional<Values> values_;
};

} // namespace qm384::sim
