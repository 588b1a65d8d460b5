// One worker process per converter, each watched by a thread of its own: the worker's lines
// become samples on the service's timeline, a worker that ends by itself is started again after
// a pause (0.25 s, doubling up to 10 s, back to 0.25 s once one has run for 30 s), and a
// converter that hangs or goes away never holds up another. A worker that has sent lines and then
// sends nothing for its time-out plus two intervals is stalled (stopped, or wedged): its
// converter is shown as not connected, and after four times that wait it is ended and started
// again. One that writes what is not a line of samples is ended and started again too. A request
// that waits for a reading asks the running worker for one through the converter's on_demand.
#pragma once

#include "service/converter.h"
#include "service/workers/worker_process.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

namespace qm384::service::workers {

// The arguments that start the worker of a converter: the hidden command serve-worker.
std::vector<std::string> worker_arguments(const ConverterInfo &info);

class Workers {
  public:
    // Each sample of converter `index`, on that converter's own thread; those taken on demand
    // (Sample::on_demand) too.
    using Sink = std::function<void(std::size_t index, const acquisition::Sample &sample)>;

    // `origin`: the service's start, from which every sample's elapsed counts. Messages go to
    // `log`, a line each.
    Workers(Converters &converters, acquisition::Clock::time_point origin, Sink sink,
            std::ostream &log);
    ~Workers();
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    void start();
    // Closes every worker's stdin and waits for them all; one still there after `bound` is
    // ended at once.
    void stop(std::chrono::milliseconds bound = std::chrono::milliseconds(2500));

  private:
    struct Slot {
        std::unique_ptr<WorkerProcess> process; // under mutex_
        std::thread thread;
        bool done = false; // under mutex_
        // When the running worker's last line came; none before its first. Under mutex_.
        std::optional<acquisition::Clock::time_point> heard;
        bool stalled = false;  // under mutex_
        std::string ended_for; // why the service ended the worker; under mutex_
    };
    void watch(std::size_t index);
    void look_for_stalls();
    void say(const std::string &line);

    Converters &converters_;
    const acquisition::Clock::time_point origin_;
    const Sink sink_;
    std::ostream &log_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<Slot> slots_;
    std::thread stall_watch_;
};

} // namespace qm384::service::workers
