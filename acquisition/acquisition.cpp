#include "acquisition.h"

#include "port_messages.h"
#include "qm384.h"

#include <algorithm>
#include <thread>

namespace qm384::cli {
namespace {

constexpr Nanoseconds stop_check = std::chrono::milliseconds(25);

// Sleeps until the deadline; false when stop came first.
bool wait_until(Clock::time_point deadline, const std::atomic<bool> &stop) {
    for (;;) {
        if (stop.load())
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return true;
        std::this_thread::sleep_until(std::min(deadline, now + stop_check));
    }
}

bool all_channels(const AcquisitionOptions &o) {
    return o.channels.size() != 1;
}

void read_into(Sample &s, const AcquisitionOptions &o) {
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

class Run {
  public:
    Run(const AcquisitionOptions &o, const std::atomic<bool> &stop, const SampleSink &sink)
        : o(o), stop(stop), sink(sink) {}

    Outcome go() {
        if (!open()) {
            out.end = End::open_failed;
            out.open_error = last_open_error();
            return out;
        }
        start = Clock::now();
        out.end = loop();
        out.totals.elapsed = Clock::now() - start;
        QM384_Close();
        return out;
    }

  private:
    bool open() { return QM384_Open(o.port.number, o.timeout_ms) == 1; }

    End loop() {
        std::uint64_t slot = 0;
        std::uint64_t skipped = 0;
        for (;;) {
            if (o.count != 0 && out.totals.readings >= o.count)
                return End::count_reached;
            const Clock::time_point deadline = start + o.interval * slot;
            const Clock::time_point now = Clock::now();
            if (o.duration && std::max(deadline, now) - start >= *o.duration)
                return wait_until(start + *o.duration, stop) ? End::duration_reached : End::stopped;
            if (!wait_until(deadline, stop))
                return End::stopped;

            Sample s;
            s.slot = slot;
            s.skipped = skipped;
            timed_read(s);
            ++out.totals.readings;
            out.totals.skipped += skipped;
            if (s.status == Status::failed)
                ++out.totals.failures;
            if (!sink(s))
                return End::sink_ended;
            if (s.status == Status::failed) {
                if (const std::optional<End> end = reopen())
                    return *end;
            }

            if (o.interval.count() == 0) {
                ++slot;
                skipped = 0;
            } else {
                // The latest deadline that has passed, when that is beyond the next one.
                const std::uint64_t passed =
                    static_cast<std::uint64_t>((Clock::now() - start) / o.interval);
                skipped = passed > slot + 1 ? passed - slot - 1 : 0;
                slot = std::max(slot + 1, passed);
            }
        }
    }

    // The reading, stamped with the midpoints of both clocks around the call.
    void timed_read(Sample &s) {
        const auto wall_before = std::chrono::system_clock::now();
        const Clock::time_point before = Clock::now();
        read_into(s, o);
        const Clock::time_point after = Clock::now();
        const auto wall_after = std::chrono::system_clock::now();
        s.round_trip = after - before;
        s.steady = before + s.round_trip / 2;
        s.time = wall_before + (wall_after - wall_before) / 2;
        s.elapsed = s.steady - start;
    }

    // Closes and opens again; when the device is gone, waits for it. How the run
    // ends when it ends meanwhile, with no port held.
    std::optional<End> reopen() {
        QM384_Close();
        if (open())
            return std::nullopt;
        Sample gone;
        gone.time = std::chrono::system_clock::now();
        gone.steady = Clock::now();
        gone.elapsed = gone.steady - start;
        gone.status = Status::gone;
        gone.open_error = last_open_error();
        ++out.totals.gone;
        if (!sink(gone))
            return End::sink_ended;
        for (;;) {
            const Clock::time_point retry = Clock::now() + o.retry;
            if (o.duration && retry - start >= *o.duration)
                return wait_until(start + *o.duration, stop) ? End::duration_reached : End::stopped;
            if (!wait_until(retry, stop))
                return End::stopped;
            if (open())
                return std::nullopt;
        }
    }

    const AcquisitionOptions &o;
    const std::atomic<bool> &stop;
    const SampleSink &sink;
    Clock::time_point start;
    Outcome out;
};

} // namespace

Outcome run_acquisition(const AcquisitionOptions &options, const std::atomic<bool> &stop,
                        const SampleSink &sink) {
    return Run(options, stop, sink).go();
}

bool reports_channel(const AcquisitionOptions &options, std::uint8_t c) {
    return options.channels.empty() ||
           std::find(options.channels.begin(), options.channels.end(), c) != options.channels.end();
}

} // namespace qm384::cli
