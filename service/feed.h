// What the acquisition hands over and every page, stream and scrape reads: the
// last hour of samples in a ring of fixed size, and the device's status.
#pragma once

#include "acquisition/acquisition.h"
#include "service/compact_sample.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace qm384::service {

using acquisition::Sample;
using acquisition::Status;

// An hour of the default schedule: 10 readings a second.
constexpr std::size_t history_capacity = 36000;

// A sample with its place in the order of arrival: 1, 2, ...
struct Entry {
    std::uint64_t seq = 0;
    Sample sample;
};

// What the recorder holds; only the recorder changes it.
struct RecordState {
    std::string file;         // the record file's name, empty when not recording
    std::string error;        // why the last recording stopped by itself; empty when it did not
    std::uint64_t errors = 0; // recordings stopped by a failure since the start
};

struct DeviceStatus {
    std::string converter;      // its name
    std::string port;           // how messages name it: "/dev/ttyUSB0 (COM1)", a path
    std::string device;         // what it names
    std::int64_t pid = 0;       // of the worker that reads it; 0 while there is none
    std::uint64_t restarts = 0; // of that worker, after it ended by itself
    bool connected = false;
    std::uint64_t readings = 0;
    std::uint64_t failures = 0;
    std::uint64_t skipped = 0;
    double rate = 0;                        // good readings per second over the last few seconds
    std::uint64_t consecutive_failures = 0; // since the last good reading or arrival
    acquisition::Values latest{};
    std::chrono::system_clock::time_point latest_time{}; // UTC
    bool has_latest = false;
    RecordState record;
};

// What the status line and the scrape say: the device answers with readings, it
// answers only with failures, or it is not there.
enum class DeviceState { connected, failing, waiting };
DeviceState device_state(const DeviceStatus &status);
const char *state_name(DeviceState state); // "connected", "failing", "waiting"

// The feed at one moment: what the ring holds after a sequence number, and the
// status that counts exactly those samples.
struct Snapshot {
    std::vector<Entry> entries; // oldest first, up to last_seq
    std::uint64_t last_seq = 0;
    std::uint64_t version = 0; // see Feed::wait_for_change()
    DeviceStatus status;
};

class Feed {
  public:
    Feed(std::string converter, std::string port, std::string device);

    // From the acquisition, in order.
    void add(const Sample &sample);
    // From the recorder, inside its own lock.
    void set_record(RecordState state);
    // From the worker's supervisor: the worker now reading (pid 0: none, so not connected).
    void set_worker(std::int64_t pid, std::uint64_t restarts);
    // From the worker's supervisor: the worker sends nothing; not connected until it does.
    void set_stalled();

    // The samples after `after`, the oldest `most` of them; all of them when `after` lies
    // beyond the last one (a number from before a restart).
    Snapshot snapshot(std::uint64_t after,
                      std::size_t most = std::numeric_limits<std::size_t>::max()) const;
    DeviceStatus status() const;
    DeviceState state() const;
    // Changes with everything that changes the feed; see wait_for_change().
    std::uint64_t version() const;
    // The sequence number of the last sample, 0 before the first.
    std::uint64_t last_seq() const;

    // Waits until something changed after `version`, the bound passed or the
    // feed stopped; false once it has stopped.
    bool wait_for_change(std::uint64_t version, std::chrono::milliseconds bound) const;
    void stop();

  private:
    using Clock = std::chrono::steady_clock;
    void changed(); // with the lock held
    DeviceStatus status_locked() const;

    mutable std::mutex mutex_;
    mutable std::condition_variable change_;
    std::vector<CompactSample> ring_; // ring_[(seq - 1) % capacity]
    // Where elapsed counts from on the monotonic clock (the same for every sample): the ring
    // keeps elapsed, a snapshot gives steady again.
    Clock::time_point origin_{};
    // When the good readings of the last few seconds arrived, oldest first: the rate without a
    // look through the ring.
    std::deque<Clock::time_point> good_arrivals_;
    std::uint64_t last_seq_ = 0;
    std::uint64_t version_ = 0;
    bool stopped_ = false;
    DeviceStatus status_;
};

} // namespace qm384::service
