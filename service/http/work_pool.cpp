#include "service/http/work_pool.h"

namespace qm384::service::http {

WorkPool::WorkPool(std::size_t threads, std::size_t most) : most_(most) {
    for (std::size_t k = 0; k < threads; ++k)
        threads_.emplace_back([this] { serve(); });
}

WorkPool::~WorkPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
        jobs_.clear();
    }
    ready_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

bool WorkPool::offer(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ending_ || running_ + jobs_.size() >= most_)
            return false;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
}

void WorkPool::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        if (ending_)
            return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        lock.unlock();
        job();
        job = nullptr; // what it held goes before it counts as done
        lock.lock();
        --running_;
    }
}

} // namespace qm384::service::http
