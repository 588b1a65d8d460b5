// An alarm's rule, reading by reading: crossings, hysteresis, delays, windows, rates, a
// converter gone quiet, the latch and the acknowledgement. Each case is a config and the
// readings it sees, with the event and the state after each.
#include "service/alarms/rule.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace qm384::service::alarms {
namespace {

using namespace std::chrono_literals;

enum class Input { value, quiet, ack };
constexpr std::nullopt_t none = std::nullopt;

struct Step {
    int ms;
    Input input;
    double value;
    std::optional<EventKind> event;
    State state;
    bool acked = false;
};

Step at(int ms, double value, std::optional<EventKind> event, State state) {
    return {ms, Input::value, value, event, state};
}
Step quiet(int ms, std::optional<EventKind> event, State state) {
    return {ms, Input::quiet, 0, event, state};
}
Step ack(std::optional<EventKind> event, State state, bool acked) {
    return {0, Input::ack, 0, event, state, acked};
}

struct Case {
    const char *name;
    std::function<void(config::Alarm &)> setup;
    std::vector<Step> steps;
};

constexpr auto raised = EventKind::raised;
constexpr auto cleared = EventKind::cleared;
constexpr auto acknowledged = EventKind::acknowledged;
constexpr auto ok = State::ok;
constexpr auto pending = State::pending;
constexpr auto active = State::active;
constexpr auto latched = State::latched;

const std::vector<Case> cases = {
    {"below, crossing down and back",
     [](config::Alarm &a) { a.below = 11.5; },
     {at(0, 12, none, ok), at(100, 11.5, none, ok), at(200, 11.49, raised, active),
      at(300, 11.4, none, active), at(400, 11.5, cleared, ok)}},
    {"noise inside the hysteresis raises once and clears once",
     [](config::Alarm &a) {
         a.below = 11.5;
         a.hysteresis = 0.2;
     },
     {at(0, 12, none, ok), at(100, 11.45, raised, active), at(200, 11.55, none, active),
      at(300, 11.45, none, active), at(400, 11.69, none, active), at(500, 11.48, none, active),
      at(600, 11.71, cleared, ok), at(700, 11.6, none, ok), at(800, 11.49, raised, active)}},
    {"above with hysteresis",
     [](config::Alarm &a) {
         a.above = 80;
         a.hysteresis = 2;
     },
     {at(0, 80, none, ok), at(100, 80.1, raised, active), at(200, 78.5, none, active),
      at(300, 78, cleared, ok)}},
    {"both limits: outside the window",
     [](config::Alarm &a) {
         a.below = 1;
         a.above = 2;
     },
     {at(0, 1.5, none, ok), at(100, 2.1, raised, active), at(200, 1.5, cleared, ok),
      at(300, 0.9, raised, active), at(400, 2.5, none, active), at(500, 1, cleared, ok)}},
    {"shorter than the delay raises nothing",
     [](config::Alarm &a) {
         a.below = 11.5;
         a.delay = 2s;
     },
     {at(0, 11.4, none, pending), at(1900, 11.4, none, pending), at(2000 - 1, 12, none, ok),
      at(2500, 11.4, none, pending), at(4400, 11.4, none, pending),
      at(4500, 11.4, raised, active)}},
    {"the clear delay starts again when the condition comes back",
     [](config::Alarm &a) {
         a.below = 11.5;
         a.clear_delay = 5s;
     },
     {at(0, 11, raised, active), at(1000, 12, none, active), at(2000, 11, none, active),
      at(3000, 12, none, active), at(7999, 12, none, active), at(8000, 12, cleared, ok)}},
    {"a rate over its window",
     [](config::Alarm &a) {
         a.kind = config::AlarmKind::rate;
         a.rate = 0.5;
         a.window = 10s;
     },
     {at(0, 0, none, ok), at(5000, 0, none, ok), at(10000, 2, none, ok),
      at(15000, 6, raised, active), at(20000, 8, none, active), at(25000, 8, cleared, ok),
      at(30000, 8, none, ok), at(35000, 2, raised, active)}},
    {"a rate clears only below the rate less the hysteresis",
     [](config::Alarm &a) {
         a.kind = config::AlarmKind::rate;
         a.rate = 1;
         a.hysteresis = 0.5;
         a.window = 1s;
     },
     {at(0, 0, none, ok), at(1000, 2, raised, active), at(2000, 2.7, none, active),
      at(3000, 3.1, cleared, ok)}},
    {"stale: no good reading for that long, failures and time alike",
     [](config::Alarm &a) {
         a.kind = config::AlarmKind::stale;
         a.stale = 5s;
     },
     {quiet(4999, none, ok), quiet(5000, raised, active), quiet(9000, none, active),
      at(9100, 0, cleared, ok), quiet(14000, none, ok), quiet(14100, raised, active)}},
    {"a limit rule takes no notice of failures",
     [](config::Alarm &a) { a.below = 1; },
     {at(0, 0, raised, active), quiet(100000, none, active), at(100100, 2, cleared, ok)}},
    {"latched once gone, until acknowledged",
     [](config::Alarm &a) {
         a.below = 11.5;
         a.latch = true;
     },
     {at(0, 11, raised, active), at(100, 12, cleared, latched), at(200, 12, none, latched),
      ack(acknowledged, ok, false), ack(none, ok, false)}},
    {"acknowledged while active: no latch once gone",
     [](config::Alarm &a) {
         a.below = 11.5;
         a.latch = true;
     },
     {at(0, 11, raised, active), ack(acknowledged, active, true), ack(none, active, true),
      at(100, 11, none, active), at(200, 12, cleared, ok), at(300, 11, raised, active)}},
    {"a latched alarm raised again before its acknowledgement",
     [](config::Alarm &a) {
         a.below = 11.5;
         a.latch = true;
         a.delay = 1s;
     },
     {at(0, 11, none, pending), at(1000, 11, raised, active), at(1100, 12, cleared, latched),
      at(1200, 11, none, pending), at(1300, 12, none, latched), at(1400, 11, none, pending),
      at(2400, 11, raised, active)}},
    {"nothing to acknowledge while ok or pending",
     [](config::Alarm &a) {
         a.below = 11.5;
         a.delay = 1s;
     },
     {ack(none, ok, false), at(0, 11, none, pending), ack(none, pending, false)}},
};

class RuleCases : public testing::TestWithParam<Case> {};

TEST_P(RuleCases, EventsAndStatesFollowTheReadings) {
    config::Alarm alarm;
    alarm.name = "a";
    GetParam().setup(alarm);
    const Clock::time_point start{};
    Rule rule(alarm, start);
    int index = 0;
    for (const Step &s : GetParam().steps) {
        const Clock::time_point t = start + std::chrono::milliseconds(s.ms);
        const std::optional<EventKind> event = s.input == Input::value   ? rule.good(t, s.value)
                                               : s.input == Input::quiet ? rule.quiet(t)
                                                                         : rule.acknowledge();
        const std::string where =
            "step " + std::to_string(index++) + " at " + std::to_string(s.ms) + " ms";
        EXPECT_EQ(std::string(event ? event_name(*event) : "-"),
                  s.event ? event_name(*s.event) : "-")
            << where;
        EXPECT_EQ(std::string(state_name(rule.state())), state_name(s.state)) << where;
        if (s.input == Input::ack) {
            EXPECT_EQ(rule.acked(), s.acked) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Alarms, RuleCases, testing::ValuesIn(cases), [](const auto &info) {
    std::string name;
    for (const char *c = info.param.name; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

// After a restart: an alarm kept active is not raised a second time while it still holds, and
// a latched one waits for its acknowledgement.
TEST(RuleRestore, KeptStatesGoOnWhereTheyWere) {
    config::Alarm alarm;
    alarm.below = 11.5;
    alarm.latch = true;
    Rule active(alarm, Clock::time_point{});
    active.restore({true, false, false});
    EXPECT_FALSE(active.good(Clock::time_point{} + 1s, 11));
    EXPECT_EQ(active.good(Clock::time_point{} + 2s, 12), EventKind::cleared);
    EXPECT_EQ(active.state(), State::latched);

    Rule latched(alarm, Clock::time_point{});
    latched.restore({false, true, false});
    EXPECT_FALSE(latched.good(Clock::time_point{} + 1s, 12));
    EXPECT_EQ(latched.state(), State::latched);
    EXPECT_EQ(latched.acknowledge(), EventKind::acknowledged);

    Rule acked(alarm, Clock::time_point{});
    acked.restore({true, false, true});
    EXPECT_TRUE(acked.acked());
    EXPECT_EQ(acked.good(Clock::time_point{} + 1s, 12), EventKind::cleared);
    EXPECT_EQ(acked.state(), State::ok);
}

} // namespace
} // namespace qm384::service::alarms
