#include "acquisition/demand.h"

namespace qm384::acquisition {

void Demand::ask() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = true;
    }
    asked_.notify_all();
}

bool Demand::wait_until(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    return asked_.wait_until(lock, until, [this] { return pending_; });
}

void Demand::answered() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = false;
}

} // namespace qm384::acquisition
