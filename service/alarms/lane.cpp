#include "service/alarms/lane.h"

namespace qm384::service::alarms {

Lane::Lane(std::size_t room, std::function<void(const Event &)> work)
    : room_(room), work_(std::move(work)), thread_([this] { run(); }) {}

Lane::~Lane() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    waiting_.notify_all();
    thread_.join();
}

bool Lane::push(const Event &event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (events_.size() >= room_) {
        if (room_ != 1)
            return false;
        events_.pop_front(); // coalesced: the latest stands for those before it
    }
    events_.push_back(event);
    waiting_.notify_all();
    return true;
}

bool Lane::pause(std::chrono::milliseconds span) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !waiting_.wait_for(lock, span, [this] { return stopping_; });
}

void Lane::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        waiting_.wait(lock, [this] { return stopping_ || !events_.empty(); });
        if (stopping_)
            return;
        const Event event = events_.front();
        events_.pop_front();
        lock.unlock();
        work_(event);
        lock.lock();
    }
}

} // namespace qm384::service::alarms
