#include "service/feed.h"

#include <algorithm>

namespace qm384::service {
namespace {

constexpr auto rate_span = std::chrono::seconds(5);

} // namespace

DeviceState device_state(const DeviceStatus &s) {
    if (!s.connected)
        return DeviceState::waiting;
    return s.consecutive_failures > 0 ? DeviceState::failing : DeviceState::connected;
}

const char *state_name(DeviceState state) {
    switch (state) {
    case DeviceState::connected:
        return "connected";
    case DeviceState::failing:
        return "failing";
    case DeviceState::waiting:
        break;
    }
    return "waiting";
}

Feed::Feed(std::string converter, std::string port, std::string device) : ring_(history_capacity) {
    status_.converter = std::move(converter);
    status_.port = std::move(port);
    status_.device = std::move(device);
}

void Feed::add(const Sample &sample) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    ++last_seq_;
    ring_[(last_seq_ - 1) % ring_.size()] = CompactSample(sample);
    origin_ = sample.steady - sample.elapsed;
    while (!good_arrivals_.empty() &&
           (good_arrivals_.front() < now - rate_span || good_arrivals_.size() >= ring_.size()))
        good_arrivals_.pop_front();
    status_.skipped += sample.skipped;
    switch (sample.status) {
    case Status::ok:
        good_arrivals_.push_back(now);
        ++status_.readings;
        status_.latest = sample.values;
        status_.latest_time = sample.time;
        status_.has_latest = true;
        status_.connected = true;
        status_.consecutive_failures = 0;
        break;
    case Status::failed:
        ++status_.failures;
        ++status_.consecutive_failures;
        status_.connected = true;
        break;
    case Status::gone:
        status_.connected = false;
        status_.consecutive_failures = 0;
        break;
    }
    changed();
}

void Feed::set_record(RecordState state) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.record = std::move(state);
    changed();
}

void Feed::set_worker(std::int64_t pid, std::uint64_t restarts) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.pid = pid;
    status_.restarts = restarts;
    if (pid == 0) {
        status_.connected = false;
        status_.consecutive_failures = 0;
    }
    changed();
}

void Feed::set_stalled() {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.connected = false;
    status_.consecutive_failures = 0;
    changed();
}

Snapshot Feed::snapshot(std::uint64_t after, std::size_t most) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (after > last_seq_)
        after = 0;
    const std::uint64_t oldest = last_seq_ > ring_.size() ? last_seq_ - ring_.size() + 1 : 1;
    const std::uint64_t first = std::max(after + 1, oldest);
    const std::uint64_t held = last_seq_ + 1 - std::min(first, last_seq_ + 1);
    const std::uint64_t last = first - 1 + std::min<std::uint64_t>(held, most);
    Snapshot out;
    out.entries.reserve(static_cast<std::size_t>(last + 1 - first));
    for (std::uint64_t s = first; s <= last; ++s)
        out.entries.push_back(Entry{s, ring_[(s - 1) % ring_.size()].sample()});
    for (Entry &e : out.entries)
        e.sample.steady = origin_ + e.sample.elapsed;
    out.last_seq = last_seq_;
    out.version = version_;
    out.status = status_locked();
    return out;
}

DeviceStatus Feed::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_locked();
}

DeviceState Feed::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_state(status_);
}

std::uint64_t Feed::version() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

std::uint64_t Feed::last_seq() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_seq_;
}

bool Feed::wait_for_change(std::uint64_t version, std::chrono::milliseconds bound) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The version is compared under the lock, so a change made since the caller's snapshot returns
    // at once. A timeout also gives true.
    change_.wait_for(lock, bound, [&] { return stopped_ || version_ != version; });
    return !stopped_;
}

void Feed::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed();
}

void Feed::changed() {
    ++version_;
    change_.notify_all();
}

// With the rate of good readings that arrived within the last few seconds.
DeviceStatus Feed::status_locked() const {
    const auto first =
        std::lower_bound(good_arrivals_.begin(), good_arrivals_.end(), Clock::now() - rate_span);
    const auto count = good_arrivals_.end() - first;
    DeviceStatus out = status_;
    out.rate = static_cast<double>(count) / std::chrono::duration<double>(rate_span).count();
    return out;
}

} // namespace qm384::service
