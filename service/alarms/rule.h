// One alarm's rule over the readings of its converter: whether the condition holds (past the
// hysteresis), the delays, the latch and the acknowledgement. Pure logic, O(1) per reading
// (a rate keeps the readings of its window, each added and dropped once).
#pragma once

#include "acquisition/acquisition.h"
#include "config/alarm.h"

#include <deque>
#include <optional>

namespace qm384::service::alarms {

using Clock = acquisition::Clock;

enum class State { ok, pending, active, latched };
enum class EventKind { raised, cleared, acknowledged };

const char *state_name(State state);     // "ok", "pending", "active", "latched"
const char *event_name(EventKind event); // "raised", "cleared", "acknowledged"

// What survives a restart: an alarm that is active or latched, and whether it was acknowledged.
struct Kept {
    bool active = false;
    bool latched = false;
    bool acked = false;
};

class Rule {
  public:
    explicit Rule(const config::Alarm &alarm, Clock::time_point start);

    // A good reading, its value in the channel's unit.
    std::optional<EventKind> good(Clock::time_point at, double value);
    // A failed reading, a device away, or only time passing: a stale rule counts it.
    std::optional<EventKind> quiet(Clock::time_point at);
    // Nothing when there is nothing to acknowledge (ok, or acknowledged already).
    std::optional<EventKind> acknowledge();

    State state() const;
    bool acked() const { return acked_; }
    Kept kept() const { return {phase_ == Phase::active, latched_, acked_}; }
    void restore(const Kept &kept);

  private:
    enum class Phase { idle, pending, active };
    bool limit_holds(double value) const;
    bool rate_holds(Clock::time_point at, double value);
    std::optional<EventKind> step(Clock::time_point at, bool holds);

    const config::Alarm &alarm_;
    Phase phase_ = Phase::idle;
    bool holding_ = false;
    bool latched_ = false;
    bool acked_ = false;
    Clock::time_point pending_since_{};
    std::optional<Clock::time_point> gone_since_; // the condition gone while active
    Clock::time_point last_good_;
    struct Point {
        Clock::time_point at;
        double value;
    };
    std::deque<Point> window_;
};

} // namespace qm384::service::alarms
