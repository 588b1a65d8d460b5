// A few threads for work too long for the serving thread, with a bound on what may wait:
// over it a job is refused at once, so that a flood of them costs neither threads nor memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qm384::service::http {

class WorkPool {
  public:
    // `most`: jobs running and waiting together.
    WorkPool(std::size_t threads, std::size_t most);
    // Jobs not started by then are dropped.
    ~WorkPool();
    WorkPool(const WorkPool &) = delete;
    WorkPool &operator=(const WorkPool &) = delete;

    // From any thread: false, and `job` dropped, when `most` are running and waiting.
    bool offer(std::function<void()> job);

  private:
    void serve();

    const std::size_t most_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_; // under mutex_
    std::size_t running_ = 0;                // under mutex_
    bool ending_ = false;                    // under mutex_
    std::vector<std::thread> threads_;
};

} // namespace qm384::service::http
