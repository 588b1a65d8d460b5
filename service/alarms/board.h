// The alarms of one qm384 serve: each one's rule fed with its converter's readings, what
// /api/alarms, /metrics and the event stream show of them, and the events that the journal,
// the files and the actions take, queued so that no reading waits for them.
#pragma once

#include "service/alarms/event.h"
#include "service/converter.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace qm384::service::alarms {

enum class Action { command, webhook, capture };
constexpr std::array<Action, 3> all_actions = {Action::command, Action::webhook, Action::capture};
const char *action_name(Action action); // "command", "webhook", "capture"

enum class AckResult { done, nothing_to_ack, unknown };

class Board {
  public:
    // The alarms on converters that this serve reads; the others are left out (`left_out`).
    Board(const std::vector<config::Alarm> &alarms, const Converters &converters,
          Clock::time_point start);

    const std::vector<std::string> &left_out() const { return left_out_; }
    const std::vector<const config::Alarm *> &alarms() const { return configs_; }

    // Each sample of converter `index`, from the thread that adds it to the feed.
    void on_sample(std::size_t index, const acquisition::Sample &sample);
    // Time passing: a converter that sends nothing at all still goes stale.
    void tick(Clock::time_point now, std::chrono::system_clock::time_point utc);
    AckResult acknowledge(const std::string &name);
    // For Modbus: one byte per alarm in the order of alarms(), 1 while active or latched; an
    // acknowledgement by that position.
    std::vector<std::uint8_t> raised_bits() const;
    AckResult acknowledge_at(std::size_t position);

    // {"alarms": [...]}
    std::string list_json() const;
    std::string metrics_text() const;
    // The alarms that changed after `seq`, one JSON object each as in list_json; the last seq.
    std::uint64_t changes_after(std::uint64_t seq, std::vector<std::string> &out) const;

    // The same for MQTT: each changed alarm's name and {"state", "acked", "since", "value",
    // "severity"}.
    std::uint64_t states_after(std::uint64_t seq,
                               std::vector<std::pair<std::string, std::string>> &out) const;

    // Lines of the alarms that are active or latched, for the file that outlives a restart.
    std::string kept_text() const;
    void restore(const std::string &kept_text);

    void count_failure(std::size_t alarm, Action action, const std::string &message);
    // The action went well: its failure no longer shows.
    void clear_failure(std::size_t alarm, Action action);
    // The converter's index in the service's order.
    std::size_t converter_of(std::size_t alarm) const { return slots_[alarm].converter; }

    // The events so far, waiting up to `bound` for one; none once stopped and drained.
    std::vector<Event> take_events(std::chrono::milliseconds bound);
    void stop();
    bool stopped() const;

  private:
    struct Slot {
        Slot(const config::Alarm &a, std::size_t c, Clock::time_point start)
            : alarm(&a), converter(c), rule(a, start) {}
        const config::Alarm *alarm;
        std::size_t converter;
        Rule rule;
        State shown = State::ok;
        bool acked = false;
        std::optional<std::chrono::system_clock::time_point> since;
        std::optional<double> value;
        std::uint64_t raised = 0;
        std::array<std::uint64_t, 3> failures{};
        std::string failure; // the last action's failure, "" when it went well
        std::uint64_t changed = 0;
    };
    void after_step(Slot &slot, std::size_t index, std::optional<EventKind> event,
                    std::chrono::system_clock::time_point utc, Clock::time_point steady,
                    std::optional<double> value); // with the lock held
    std::string slot_json(const Slot &slot) const;

    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::vector<Slot> slots_;                            // in file order
    std::vector<std::vector<std::size_t>> by_converter_; // slots of each converter
    std::vector<std::size_t> stale_;                     // slots with a stale rule
    std::vector<const config::Alarm *> configs_;
    std::vector<std::string> left_out_;
    std::deque<Event> events_;
    std::uint64_t seq_ = 0;
    bool stopped_ = false;
};

} // namespace qm384::service::alarms
