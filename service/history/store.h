// The service's history: each reading of each converter, and its 1 s, 1 min and 1 h buckets, in
// one SQLite file. add() never waits for the disk: a thread of the store's own commits what came
// at least once a second, from a bounded queue (what does not fit is counted as dropped), then
// removes a small step of rows past their keep time. A write that fails (a full disk) stops the
// history, said in status() and the journal, and the next second's batch tries again.
#pragma once

#include "config/config.h"
#include "service/history/reading.h"

#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm384::service::history {

struct StoreConverter {
    std::string name;
    std::vector<NamedChannel> named;
};

struct StoreSettings {
    std::string path;
    config::Keep keep;
    std::size_t queue_limit = 65536;        // readings waiting for the disk
    std::size_t retention_step = 500;       // rows removed per tier and converter after a commit
    std::chrono::milliseconds period{1000}; // between commits
};

struct StoreStatus {
    std::string path;
    bool writing = false;
    std::string problem;       // why not, while not
    std::uint64_t written = 0; // readings committed since the start
    std::uint64_t dropped = 0; // readings that did not reach the file
};

class Store {
  public:
    Store(StoreSettings settings, std::vector<StoreConverter> converters, std::ostream &journal);
    // Commits what is queued, then ends the thread.
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // From the readings path; `converter` indexes the list given.
    void add(std::size_t converter, const Sample &sample);
    StoreStatus status() const;

  private:
    struct Queued {
        std::size_t converter;
        Sample sample;
    };
    class Writer;
    void run();

    const StoreSettings settings_;
    const std::vector<StoreConverter> converters_;
    std::ostream &journal_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Queued> queue_;
    bool ending_ = false;
    StoreStatus status_;
    std::thread thread_;
};

} // namespace qm384::service::history
