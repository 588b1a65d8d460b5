#include "service/alarms/rule.h"

#include <chrono>
#include <cmath>

namespace qm384::service::alarms {

const char *state_name(State state) {
    switch (state) {
    case State::pending:
        return "pending";
    case State::active:
        return "active";
    case State::latched:
        return "latched";
    case State::ok:
        break;
    }
    return "ok";
}

const char *event_name(EventKind event) {
    switch (event) {
    case EventKind::cleared:
        return "cleared";
    case EventKind::acknowledged:
        return "acknowledged";
    case EventKind::raised:
        break;
    }
    return "raised";
}

Rule::Rule(const config::Alarm &alarm, Clock::time_point start)
    : alarm_(alarm), last_good_(start) {}

// Once it holds, it holds until the value is back past each limit by the hysteresis.
bool Rule::limit_holds(double v) const {
    const double h = holding_ ? alarm_.hysteresis : 0.0;
    const bool low = alarm_.below && v < *alarm_.below + h;
    const bool high = alarm_.above && v > *alarm_.above - h;
    return holding_ ? low || high
                    : (alarm_.below && v < *alarm_.below) || (alarm_.above && v > *alarm_.above);
}

// The change over the window: from the latest reading at least a window old to this one.
bool Rule::rate_holds(Clock::time_point at, double v) {
    window_.push_back({at, v});
    while (window_.size() > 2 && at - window_[1].at >= alarm_.window)
        window_.pop_front();
    const std::chrono::duration<double> span = at - window_.front().at;
    if (span < alarm_.window)
        return holding_;
    const double rate = std::fabs(v - window_.front().value) / span.count();
    return holding_ ? rate > alarm_.rate - alarm_.hysteresis : rate > alarm_.rate;
}

std::optional<EventKind> Rule::good(Clock::time_point at, double value) {
    last_good_ = at;
    switch (alarm_.kind) {
    case config::AlarmKind::limit:
        return step(at, limit_holds(value));
    case config::AlarmKind::rate:
        return step(at, rate_holds(at, value));
    case config::AlarmKind::stale:
        break;
    }
    return step(at, false);
}

std::optional<EventKind> Rule::quiet(Clock::time_point at) {
    if (alarm_.kind != config::AlarmKind::stale)
        return std::nullopt;
    return step(at, at - last_good_ >= alarm_.stale);
}

std::optional<EventKind> Rule::step(Clock::time_point at, bool holds) {
    holding_ = holds;
    if (holds) {
        gone_since_.reset();
        if (phase_ == Phase::idle) {
            phase_ = Phase::pending;
            pending_since_ = at;
        }
        if (phase_ == Phase::pending && at - pending_since_ >= alarm_.delay) {
            phase_ = Phase::active;
            latched_ = false;
            acked_ = false;
            return EventKind::raised;
        }
        return std::nullopt;
    }
    if (phase_ == Phase::pending)
        phase_ = Phase::idle;
    if (phase_ != Phase::active)
        return std::nullopt;
    if (!gone_since_)
        gone_since_ = at;
    if (at - *gone_since_ < alarm_.clear_delay)
        return std::nullopt;
    phase_ = Phase::idle;
    gone_since_.reset();
    latched_ = alarm_.latch && !acked_;
    acked_ = false;
    return EventKind::cleared;
}

std::optional<EventKind> Rule::acknowledge() {
    if (latched_) {
        latched_ = false;
        return EventKind::acknowledged;
    }
    if (phase_ != Phase::active || acked_)
        return std::nullopt;
    acked_ = true;
    return EventKind::acknowledged;
}

State Rule::state() const {
    switch (phase_) {
    case Phase::active:
        return State::active;
    case Phase::pending:
        return State::pending;
    case Phase::idle:
        break;
    }
    return latched_ ? State::latched : State::ok;
}

// A restored active alarm clears by the next readings, or stays without a second raise.
void Rule::restore(const Kept &kept) {
    phase_ = kept.active ? Phase::active : Phase::idle;
    holding_ = kept.active;
    latched_ = kept.latched && !kept.active;
    acked_ = kept.active && kept.acked;
}

} // namespace qm384::service::alarms
