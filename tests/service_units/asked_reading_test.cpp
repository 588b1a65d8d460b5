// Readings asked for between the slots, as serve's worker takes them: at once when the next
// slot is further away than a reading takes, else left to that slot; many asks before a reading
// ends are one, and those while a slot is read are answered by it; the slots keep their
// deadlines and their counts.
#include "acquisition/acquisition.h"

#include <gtest/gtest.h>

#include <thread>

namespace qm384::acquisition {
namespace {

using namespace std::chrono_literals;

// Each reading takes `round_trip`; with a demand, it is asked for a reading meanwhile.
class SlowSource final : public ReadingSource {
  public:
    SlowSource(Nanoseconds round_trip, Demand *ask_while_reading)
        : round_trip_(round_trip), ask_(ask_while_reading) {}
    bool open(std::error_code &) override { return true; }
    void read(Sample &s) override {
        if (ask_ != nullptr)
            ask_->ask();
        std::this_thread::sleep_for(round_trip_);
        s.status = Status::ok;
    }
    void close() override {}

  private:
    Nanoseconds round_trip_;
    Demand *ask_;
};

enum class Asked { after_each_slot, while_reading };

struct Case {
    Nanoseconds interval;
    Nanoseconds round_trip;
    Asked when;
    bool taken; // whether the asks get a reading of their own
};

TEST(AskedReading, TakenBetweenTheSlotsWhenTheNextIsFarElseLeftToIt) {
    for (const Case c : {Case{400ms, 20ms, Asked::after_each_slot, true},
                         Case{100ms, 60ms, Asked::after_each_slot, false},
                         Case{400ms, 20ms, Asked::while_reading, false}}) {
        AcquisitionOptions o;
        o.interval = c.interval;
        o.count = 3;
        Demand demand;
        SlowSource source(c.round_trip, c.when == Asked::while_reading ? &demand : nullptr);
        const std::atomic<bool> stop{false};
        std::vector<Sample> got;
        const Clock::time_point called = Clock::now();
        const Outcome out = run_acquisition(
            o, source, stop,
            [&](const Sample &s) {
                got.push_back(s);
                // Asked as each slot's reading ends, five times: one reading, or none.
                if (!s.on_demand && c.when == Asked::after_each_slot)
                    for (int k = 0; k < 5; ++k)
                        demand.ask();
                return true;
            },
            &demand);
        SCOPED_TRACE(testing::Message()
                     << c.interval.count() << " ns, asked "
                     << (c.when == Asked::while_reading ? "while reading" : "after each slot"));
        EXPECT_EQ(out.end, End::count_reached);
        EXPECT_EQ(out.totals.readings, 3u);
        EXPECT_EQ(out.totals.skipped, 0u);
        std::vector<std::uint64_t> slots, asked;
        for (const Sample &s : got)
            (s.on_demand ? asked : slots).push_back(s.slot);
        EXPECT_EQ(slots, (std::vector<std::uint64_t>{0, 1, 2}));
        const std::vector<std::uint64_t> between =
            c.taken ? std::vector<std::uint64_t>{1, 2} : std::vector<std::uint64_t>{};
        EXPECT_EQ(asked, between);
        // Slot k's deadline is the first one plus k intervals; the first lies between the call
        // and the first reading's start, however late a loaded machine let that reading begin.
        const Clock::time_point first_began = got.front().steady - got.front().round_trip / 2;
        for (const Sample &s : got) {
            const Clock::time_point began = s.steady - s.round_trip / 2;
            if (s.on_demand) // before the slot it is numbered with
                EXPECT_LT(began, first_began + c.interval * s.slot);
            else // never early: the asked readings moved no deadline
                EXPECT_GE(began, called + c.interval * s.slot);
            EXPECT_EQ(s.skipped, 0u);
        }
    }
}

} // namespace
} // namespace qm384::acquisition
