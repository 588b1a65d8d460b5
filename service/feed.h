// What the acquisition hands over and every page, stream and scrape reads: the
// last hour of samples in a ring of fixed size, and the device's status.
#pragma once

#include "sample.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qm384::serve {

// An hour of the default schedule: 10 readings a second.
constexpr std::size_t history_capacity = 36000;

struct DeviceStatus {
    std::string port;   // as the user gave it
    std::string device; // what it names
    bool connected = false;
    std::uint64_t readings = 0;
    std::uint64_t failures = 0;
    std::uint64_t skipped = 0;
    double rate = 0; // good readings per second over the last few seconds
    std::array<std::int16_t, 8> latest{};
    bool has_latest = false;
    std::string recording; // the record file's name, empty when not recording
};

class Feed {
  public:
    Feed(std::string port, std::string device, std::size_t capacity = history_capacity);

    // From the acquisition: the sample gets the next sequence number.
    void add(Sample sample);
    void add_skipped(std::uint64_t slots);
    void set_connected(bool connected);
    void set_recording(std::string name);

    // The samples after `seq` that the ring still holds, oldest first.
    std::vector<Sample> since(std::uint64_t seq) const;
    DeviceStatus status() const;
    std::uint64_t last_seq() const;

    // Waits until something changed after `version` (see version()), the bound
    // passed or the feed stopped; false once it has stopped.
    bool wait_for_change(std::uint64_t version, std::chrono::milliseconds bound) const;
    std::uint64_t version() const;
    void stop();

  private:
    using Clock = std::chrono::steady_clock;
    struct Slot {
        Sample sample;
        Clock::time_point arrived;
    };
    void changed(); // with the lock held
    double rate_locked() const;

    mutable std::mutex mutex_;
    mutable std::condition_variable change_;
    std::vector<Slot> ring_; // ring_[(seq - 1) % capacity]
    std::uint64_t last_seq_ = 0;
    std::uint64_t version_ = 0;
    bool stopped_ = false;
    DeviceStatus status_;
};

} // namespace qm384::serve
