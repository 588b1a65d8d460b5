// The readings that a converter's worker takes between its slots for requests that wait for a
// reading. They stay apart from the feed, whose series holds one reading per slot, so that
// recordings, the history, alarms, MQTT, Modbus and the page never count them.
#pragma once

#include "acquisition/acquisition.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace qm384::service {

class OnDemand {
  public:
    // Asks the worker for a reading; false when the ask did not reach it.
    using Ask = std::function<bool()>;

    // From the worker's supervisor: how to ask the worker now running; none while none runs.
    void set_asker(Ask ask);
    // From a request that waits: asks the worker, unless it was asked and has sent nothing since
    // (what it sends next answers every request meanwhile).
    void ask();
    // From the supervisor, at each line that the worker sends.
    void heard();
    // From the supervisor: a reading taken on demand.
    void add(const acquisition::Sample &sample);
    // The number of the last one added: 0 before the first.
    std::uint64_t last_seq() const;
    // The last one, when it was added after `seq`.
    std::optional<acquisition::Sample> after(std::uint64_t seq) const;

  private:
    mutable std::mutex mutex_;
    Ask ask_;
    bool asked_ = false;
    std::uint64_t seq_ = 0;
    acquisition::Sample last_;
};

} // namespace qm384::service
