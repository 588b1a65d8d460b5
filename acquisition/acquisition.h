// Readings of one converter on a fixed schedule, from a reading source: the public C API
// (LibrarySource), or a running qm384 serve that holds the converter.
// The log, watch and serve commands all read through run_acquisition().
//
// Contract (callers rely on it):
// - The caller has called prepare_port(port) before starting any thread: it binds a
//   path to port 0 and, on Linux, pins the number to the device's /dev/serial/by-id
//   link, so a replugged adapter is found again under a new ttyUSB name. The run itself
//   never sets the environment, so it may run beside other threads.
// - The source is opened (the library: QM384_Open(port.number, timeout_ms)). When that
//   first open fails, nothing is delivered and the outcome is open_failed with the source's
//   error (errno, or GetLastError() on Windows, or the service's).
// - Readings start on absolute monotonic deadlines start + k * interval, k = 0, 1, ...;
//   the schedule does not drift. A reading that ends after the next deadline lets the
//   next one start at once, on the latest deadline that has passed; the deadlines in
//   between are not read late but counted in Sample::skipped of that next sample.
//   An interval of 0 reads back to back. The interval is the asked one, or the source's
//   least_interval() when that is longer (a service's own); when that changes at an open (the
//   service ended and the port is read directly), the deadlines go on from there at the new one.
// - Every attempt gives one Sample to the sink, on the calling thread, in order.
//   A failed reading (Status::failed, with the library's error code) does not end the
//   run: the port is closed and opened again at once, so that the next reply is in step.
// - When that reopen fails, or the source says the device is gone, it is gone: one Sample with
// Status::gone (its
//   open_error says why), then the open is retried every retry period until the same
//   device is back (the same by-id path on Linux, the same COM number on Windows).
//   The slots missed meanwhile are counted in skipped of the first sample after it.
// - The run ends, with the port closed and its own settings handed back, when
//   `stop` becomes true (looked at between readings and at least every 25 ms while
//   waiting), after `count` attempts (0: no limit), at `duration` from the start (the
//   readings whose deadlines lie before it taken; also while waiting for a device that
//   is gone), or when the sink returns false.
// - With a Demand, a reading asked for while the run waits for a deadline is taken at once
//   when that deadline is further away than the last reading took, and given to the sink with
//   on_demand set; nearer, the deadline's own reading answers it. It moves no deadline, and it
//   is no slot's: it is in none of the Totals, nor in count. One that fails is followed by a
//   reopen, as a slot's is.
// - The loop allocates nothing per reading: a run of any length holds the same memory.
#pragma once

#include "acquisition/demand.h"
#include "acquisition/named_channel.h"
#include "acquisition/port_argument.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

namespace qm384::acquisition {

using Clock = std::chrono::steady_clock;
using Nanoseconds = std::chrono::nanoseconds;
using Values = std::array<std::int16_t, 8>;

enum class Status { ok, failed, gone };

// The time of a reading is the midpoint of the library's call, from the clocks read just before
// and just after it; the converter took its values somewhere within round_trip of it.
struct Sample {
    std::chrono::system_clock::time_point time; // UTC, the call's midpoint
    Nanoseconds elapsed{0};    // monotonic, from the first deadline to the midpoint
    Clock::time_point steady;  // the midpoint on the host's monotonic clock
    Nanoseconds round_trip{0}; // the call's duration; 0 for a device gone
    std::uint64_t slot = 0;    // k of the deadline this reading took (on demand: the next one)
    std::uint64_t skipped = 0; // deadlines passed unread just before it
    Status status = Status::ok;
    bool on_demand = false;     // asked for between the slots, not the slot's reading
    std::uint8_t error = 0;     // the library's code when failed, else 0
    std::error_code open_error; // why the device could not be opened again (gone)
    Values values{};            // values[c - 1] for channel c; valid when ok
};

struct AcquisitionOptions {
    PortArgument port;
    // Channels 1 to 8 to report; empty: all. One channel alone is read by itself,
    // anything else in one exchange of all eight.
    std::vector<std::uint8_t> channels;
    Nanoseconds interval = std::chrono::milliseconds(100);
    std::uint64_t count = 0;
    std::optional<Nanoseconds> duration;
    std::uint32_t timeout_ms = 1000;
    Nanoseconds retry = std::chrono::milliseconds(250);
    // Channels with a name and a unit, reported beside the raw ones (when their channel is);
    // none by default.
    std::vector<NamedChannel> named;
};

struct Totals {
    std::uint64_t readings = 0; // attempts, good and failed
    std::uint64_t failures = 0;
    std::uint64_t skipped = 0;
    std::uint64_t gone = 0;   // times the device went away
    Nanoseconds scheduled{0}; // the slots taken, read or skipped, each its interval long
    Nanoseconds elapsed{0};   // from the first deadline to the end
};

enum class End { stopped, count_reached, duration_reached, sink_ended, open_failed };

struct Outcome {
    End end = End::stopped;
    Totals totals;
    std::error_code open_error; // set when end is open_failed
};

// Returns false to end the run.
using SampleSink = std::function<bool(const Sample &)>;

// Where the readings come from.
class ReadingSource {
  public:
    virtual ~ReadingSource() = default;
    // False with why in `error` when the device cannot be opened.
    virtual bool open(std::error_code &error) = 0;
    // One reading of the run's channels: values, and status with error (the library's code)
    // when failed; or gone, with why in open_error, when the device went away meanwhile. It may
    // set time to when the reading was taken.
    virtual void read(Sample &sample) = 0;
    virtual void close() = 0;
    // The shortest interval its readings come at, as last opened (a service's); 0: any.
    virtual Nanoseconds least_interval() const { return Nanoseconds{0}; }
};

// The converter through the public C API.
class LibrarySource final : public ReadingSource {
  public:
    explicit LibrarySource(const AcquisitionOptions &options) : o(options) {}
    bool open(std::error_code &error) override;
    void read(Sample &sample) override;
    void close() override;

  private:
    const AcquisitionOptions &o;
};

Outcome run_acquisition(const AcquisitionOptions &options, ReadingSource &source,
                        const std::atomic<bool> &stop, const SampleSink &sink,
                        Demand *demand = nullptr);
// From the library.
Outcome run_acquisition(const AcquisitionOptions &options, const std::atomic<bool> &stop,
                        const SampleSink &sink, Demand *demand = nullptr);

// Half the round trip, in milliseconds.
inline double uncertainty_ms(const Sample &sample) {
    return std::chrono::duration<double, std::milli>(sample.round_trip).count() / 2;
}

// Whether the sample reports channel c (1 to 8) under these options.
bool reports_channel(const AcquisitionOptions &options, std::uint8_t c);

} // namespace qm384::acquisition
