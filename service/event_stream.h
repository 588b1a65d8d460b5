// One page's Server-Sent Events: each sample once, in order, as "reading" events
// with the sample's sequence number as id (so a reconnecting page resumes where
// it was), and "status" events when the status changes and once a second.
#pragma once

#include "feed.h"

#include <chrono>
#include <string>

namespace qm384::serve {

class EventStream {
  public:
    // Starts after the sample `after`; with all the feed holds for 0, or for a number
    // from before a restart.
    EventStream(const Feed &feed, std::uint64_t after);

    // What is new since the last call, at once: "" for nothing. Called at least
    // once a second, it carries the status that often.
    std::string take();

  private:
    const Feed &feed_;
    std::uint64_t after_;
    bool started_ = false;
    std::chrono::steady_clock::time_point status_sent_;
    std::string status_shown_; // the last status, less what changes with every reading
};

} // namespace qm384::serve
