// Readings asked for between the slots of a run, from another thread (serve's worker, for a
// request that waits for a reading). Asks that come before a reading ends are all answered by
// it: many at once are one reading.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qm384::acquisition {

class Demand {
  public:
    // From any thread.
    void ask();
    // Waits until asked, or until `until`; whether asked.
    bool wait_until(std::chrono::steady_clock::time_point until);
    // A reading has ended: every ask so far is answered by it.
    void answered();

  private:
    std::mutex mutex_;
    std::condition_variable asked_;
    bool pending_ = false;
};

} // namespace qm384::acquisition
