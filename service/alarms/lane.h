// One action of one alarm, on a thread of its own, so that neither a slow action nor another
// alarm waits for it: the events it is given run one at a time, in order. A lane that keeps
// one waiting takes the latest in place of the one before (coalesced); one that keeps more
// drops what comes beyond its room.
#pragma once

#include "service/alarms/event.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qm384::service::alarms {

class Lane {
  public:
    Lane(std::size_t room, std::function<void(const Event &)> work);
    ~Lane(); // lets the event under way end, drops those waiting
    Lane(const Lane &) = delete;
    Lane &operator=(const Lane &) = delete;

    // False when the event was dropped for want of room.
    bool push(const Event &event);
    // From the work: waits out a back-off; false when the lane is stopping (give up).
    bool pause(std::chrono::milliseconds span);

  private:
    void run();

    const std::size_t room_;
    std::function<void(const Event &)> work_;
    std::mutex mutex_;
    std::condition_variable waiting_;
    std::deque<Event> events_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace qm384::service::alarms
