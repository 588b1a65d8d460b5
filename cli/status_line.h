// What a long-running command tells on stderr: messages, a live line of counts
// (only when stderr is a terminal), and a one-line summary at the end.
#pragma once

#include "acquisition/acquisition.h"

#include <string>

namespace qm384::cli {

class StatusLine {
  public:
    StatusLine();
    // "qm384: text" on a line of its own.
    void say(const std::string &text);
    // Counts the sample; redraws the live line now and then.
    void count(const acquisition::Sample &sample);
    // "qm384: 500 readings, 2 failures, 0 skipped slots in 50.00 s (10.0 per second)"
    // `interval`: the schedule's (0: back to back), which the rate is counted on.
    void summary(const acquisition::Totals &totals);

  private:
    void clear();
    bool live;
    bool shown = false;
    acquisition::Totals seen;
    acquisition::Clock::time_point started, drawn;
};

} // namespace qm384::cli
