#include "feed.h"

#include <algorithm>

namespace qm384::serve {
namespace {

constexpr auto rate_span = std::chrono::seconds(5);

} // namespace

Feed::Feed(std::string port, std::string device, std::size_t capacity) : ring_(capacity) {
    status_.port = std::move(port);
    status_.device = std::move(device);
}

void Feed::add(Sample sample) {
    std::lock_guard<std::mutex> lock(mutex_);
    sample.seq = ++last_seq_;
    ring_[(sample.seq - 1) % ring_.size()] = Slot{sample, Clock::now()};
    switch (sample.status) {
    case Status::ok:
        ++status_.readings;
        status_.latest = sample.values;
        status_.has_latest = true;
        status_.connected = true;
        break;
    case Status::failed:
        ++status_.failures;
        status_.connected = true;
        break;
    case Status::gone:
        status_.connected = false;
        break;
    }
    changed();
}

void Feed::add_skipped(std::uint64_t slots) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.skipped += slots;
    changed();
}

void Feed::set_connected(bool connected) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.connected = connected;
    changed();
}

void Feed::set_recording(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.recording = std::move(name);
    changed();
}

std::vector<Sample> Feed::since(std::uint64_t seq) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t oldest = last_seq_ > ring_.size() ? last_seq_ - ring_.size() + 1 : 1;
    std::vector<Sample> out;
    for (std::uint64_t s = std::max(seq + 1, oldest); s <= last_seq_; ++s)
        out.push_back(ring_[(s - 1) % ring_.size()].sample);
    return out;
}

DeviceStatus Feed::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    DeviceStatus s = status_;
    s.rate = rate_locked();
    return s;
}

std::uint64_t Feed::last_seq() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_seq_;
}

bool Feed::wait_for_change(std::uint64_t version, std::chrono::milliseconds bound) const {
    std::unique_lock<std::mutex> lock(mutex_);
    change_.wait_for(lock, bound, [&] { return stopped_ || version_ != version; });
    return !stopped_;
}

std::uint64_t Feed::version() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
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

// Good readings that arrived within the last few seconds, per second.
double Feed::rate_locked() const {
    const Clock::time_point from = Clock::now() - rate_span;
    std::uint64_t count = 0;
    for (std::uint64_t s = last_seq_; s > 0 && last_seq_ - s < ring_.size(); --s) {
        const Slot &slot = ring_[(s - 1) % ring_.size()];
        if (slot.arrived < from)
            break;
        count += slot.sample.status == Status::ok;
    }
    return static_cast<double>(count) / std::chrono::duration<double>(rate_span).count();
}

} // namespace qm384::serve
