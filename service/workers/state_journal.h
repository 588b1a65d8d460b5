// The journal's word on each converter: one line when it starts failing (with the first
// failure's error), recovers, goes away or comes back; never one a reading.
#pragma once

#include "acquisition/acquisition.h"
#include "service/feed.h"

#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qm384::service::workers {

class StateJournal {
  public:
    StateJournal(std::vector<std::string> names, std::ostream &log);

    // After each sample of converter `index`, with its feed's status that counts it.
    void saw(std::size_t index, const acquisition::Sample &sample, const DeviceStatus &status);

  private:
    struct Shown {
        std::optional<DeviceState> state;
        std::uint64_t failures_before = 0; // the feed's count when failing began
    };
    std::vector<std::string> names_;
    std::vector<Shown> shown_;
    std::ostream &log_;
    std::mutex mutex_;
};

} // namespace qm384::service::workers
