#include "acquisition/acquisition.h"

#include "acquisition/port_messages.h"
#include "qm384.h"

#include <algorithm>
#include <thread>

namespace qm384::acquisition {
namespace {

constexpr Nanoseconds stop_check = std::chrono::milliseconds(25);

enum class Woken { deadline, asked, stopped };

// Sleeps until the deadline, or until a reading is asked for (with a demand); the deadline
// first when both have come.
Woken wait_until(Clock::time_point deadline, const std::atomic<bool> &stop, Demand *demand) {
    for (;;) {
        if (stop.load())
            return Woken::stopped;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return Woken::deadline;
        const Clock::time_point until = std::min(deadline, now + stop_check);
        if (demand == nullptr)
            std::this_thread::sleep_until(until);
        else if (demand->wait_until(until))
            return Woken::asked;
    }
}

bool wait_until(Clock::time_point deadline, const std::atomic<bool> &stop) {
    return wait_until(deadline, stop, nullptr) == Woken::deadline;
}

bool all_channels(const AcquisitionOptions &o) {
    return o.channels.size() != 1;
}

} // namespace

bool LibrarySource::open(std::error_code &error) {
    if (QM384_Open(o.port.number, o.timeout_ms) == 1)
        return true;
    error = last_open_error();
    return false;
}

void LibrarySource::close() {
    QM384_Close();
}

void LibrarySource::read(Sample &s) {
    std::uint8_t error = 0;
    int ok;
    if (all_channels(o)) {
        ok = QM384_Read_All_Channel(s.values.data(), &error);
    } else {
        const std::uint8_t c = o.channels.front();
        ok = QM384_Read_Channel(c, &s.values[c - 1], &error);
    }
    s.status = ok ? Status::ok : Status::failed;
    s.error = ok ? 0 : error;
}

namespace {

class Run {
  public:
    Run(const AcquisitionOptions &o, ReadingSource &source, const std::atomic<bool> &stop,
        const SampleSink &sink, Demand *demand)
        : o(o), source(source), stop(stop), sink(sink), demand(demand) {}

    Outcome go() {
        if (!source.open(out.open_error)) {
            out.end = End::open_failed;
            return out;
        }
        start = base = Clock::now();
        pace = pace_now();
        out.end = loop();
        out.totals.elapsed = Clock::now() - start;
        if (open)
            source.close();
        return out;
    }

  private:
    End loop() {
        for (;;) {
            if (o.count != 0 && out.totals.readings >= o.count)
                return End::count_reached;
            const Clock::time_point deadline = base + pace * (slot - base_slot);
            const Clock::time_point now = Clock::now();
            if (o.duration && std::max(deadline, now) - start >= *o.duration)
                return wait_until(start + *o.duration, stop) ? End::duration_reached : End::stopped;
            const Woken woken = wait_until(deadline, stop, demand);
            if (woken == Woken::stopped)
                return End::stopped;
            if (woken == Woken::asked) {
                if (const std::optional<End> end = take_asked(deadline))
                    return *end;
                continue;
            }

            Sample s;
            s.slot = slot;
            s.skipped = skipped;
            timed_read(s);
            // It ended after the asks that came meanwhile: it answers them.
            if (demand != nullptr)
                demand->answered();
            // A slot whose reading found the device gone is one more skipped, as are those
            // skipped before it, which no sample has counted yet.
            const std::uint64_t unread = s.status == Status::gone ? skipped + 1 : 0;
            if (unread != 0) {
                source.close();
                open = false;
                if (const std::optional<End> end = wait_back(s.open_error))
                    return *end;
            } else {
                ++out.totals.readings;
                out.totals.skipped += skipped;
                out.totals.scheduled += pace * static_cast<Nanoseconds::rep>(skipped + 1);
                if (s.status == Status::failed)
                    ++out.totals.failures;
                if (!sink(s))
                    return End::sink_ended;
                if (s.status == Status::failed) {
                    if (const std::optional<End> end = reopen())
                        return *end;
                }
            }

            ++slot;
            skipped = 0;
            catch_up();
            skipped += unread;
            if (const Nanoseconds now_pace = pace_now(); now_pace != pace) {
                pace = now_pace;
                base = Clock::now();
                base_slot = slot;
            }
        }
    }

    // The asked interval, or the source's longer one.
    Nanoseconds pace_now() const { return std::max(o.interval, source.least_interval()); }

    // When the latest deadline that has passed is beyond the one to read, that one is read
    // next, and those in between are skipped.
    void catch_up() {
        if (pace.count() == 0)
            return;
        const std::uint64_t passed =
            base_slot + static_cast<std::uint64_t>((Clock::now() - base) / pace);
        if (passed > slot) {
            skipped += passed - slot;
            slot = passed;
        }
    }

    // A reading asked for before `deadline`: taken unless it would run into that deadline,
    // whose own reading then answers it.
    std::optional<End> take_asked(Clock::time_point deadline) {
        if (deadline - Clock::now() <= last_round_trip) {
            demand->answered();
            return std::nullopt;
        }
        Sample s;
        s.on_demand = true;
        s.slot = slot;
        timed_read(s);
        demand->answered();
        if (s.status == Status::gone) {
            source.close();
            open = false;
            if (const std::optional<End> end = wait_back(s.open_error))
                return end;
        } else {
            if (!sink(s))
                return End::sink_ended;
            if (s.status == Status::failed) {
                if (const std::optional<End> end = reopen())
                    return end;
            }
        }
        catch_up();
        return std::nullopt;
    }

    // The reading, timed by its midpoint: the clocks read just before and just after it. A
    // source that knows when the reading was taken (a service's) keeps its time and round trip;
    // its monotonic time is then placed by the wall clock's distance from now.
    void timed_read(Sample &s) {
        const auto wall_before = std::chrono::system_clock::now();
        const Clock::time_point before = Clock::now();
        source.read(s);
        const Clock::time_point after = Clock::now();
        const auto wall_after = std::chrono::system_clock::now();
        last_round_trip = after - before;
        if (s.time == std::chrono::system_clock::time_point{}) {
            s.round_trip = after - before;
            s.steady = before + s.round_trip / 2;
            s.time = wall_before + (wall_after - wall_before) / 2;
        } else {
            s.steady = after - std::chrono::duration_cast<Clock::duration>(wall_after - s.time);
            // The first one may have been taken while the source opened, before the start: the
            // run then starts with its exchange, on the service's cadence, and no row is
            // before it.
            const Clock::time_point began =
                s.steady - std::chrono::duration_cast<Clock::duration>(s.round_trip / 2);
            if (s.slot == 0 && out.totals.readings == 0 && began < start)
                start = base = began;
        }
        s.elapsed = s.steady - start;
    }

    // Closes and opens again; when the device is gone, waits for it. How the run
    // ends when it ends meanwhile, with no port held.
    std::optional<End> reopen() {
        source.close();
        std::error_code error;
        if (source.open(error))
            return std::nullopt;
        open = false;
        return wait_back(error);
    }

    // The device is gone: says so, then waits for it.
    std::optional<End> wait_back(std::error_code why) {
        Sample gone;
        gone.time = std::chrono::system_clock::now();
        gone.steady = Clock::now();
        gone.elapsed = gone.steady - start;
        gone.status = Status::gone;
        gone.open_error = why;
        ++out.totals.gone;
        if (!sink(gone))
            return End::sink_ended;
        for (;;) {
            const Clock::time_point retry = Clock::now() + o.retry;
            if (o.duration && retry - start >= *o.duration)
                return wait_until(start + *o.duration, stop) ? End::duration_reached : End::stopped;
            if (!wait_until(retry, stop))
                return End::stopped;
            std::error_code error;
            if ((open = source.open(error)))
                return std::nullopt;
        }
    }

    const AcquisitionOptions &o;
    ReadingSource &source;
    bool open = true; // the source, from the first open on
    const std::atomic<bool> &stop;
    const SampleSink &sink;
    Demand *const demand;
    // How long the last reading took: an asked one that would take longer than the wait for
    // the next deadline is left to that deadline's reading.
    Nanoseconds last_round_trip{0};
    std::uint64_t slot = 0;
    std::uint64_t skipped = 0; // deadlines passed unread before `slot`, not yet in a sample
    Clock::time_point start;
    // The deadlines: base + pace * (slot - base_slot), from the last change of pace.
    Nanoseconds pace{0};
    Clock::time_point base;
    std::uint64_t base_slot = 0;
    Outcome out;
};

} // namespace

Outcome run_acquisition(const AcquisitionOptions &options, ReadingSource &source,
                        const std::atomic<bool> &stop, const SampleSink &sink, Demand *demand) {
    return Run(options, source, stop, sink, demand).go();
}

Outcome run_acquisition(const AcquisitionOptions &options, const std::atomic<bool> &stop,
                        const SampleSink &sink, Demand *demand) {
    LibrarySource library(options);
    return run_acquisition(options, library, stop, sink, demand);
}

bool reports_channel(const AcquisitionOptions &options, std::uint8_t c) {
    return options.channels.empty() ||
           std::find(options.channels.begin(), options.channels.end(), c) != options.channels.end();
}

} // namespace qm384::acquisition
