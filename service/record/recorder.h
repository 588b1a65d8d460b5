// Record: the readings, as `qm384 log` writes them in CSV, into a new file of the
// record folder, from the moment the page starts it until it stops it or a write
// fails. The recorder alone changes what the feed's status says about it.
#pragma once

#include "acquisition/acquisition.h"
#include "service/feed.h"
#include "service/record/record_folder.h"

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

namespace qm384::service::record {

enum class RecordStart { started, bad_name, exists, busy, cannot_open, cannot_write };

class Recorder {
  public:
    // The folder and the feed outlive the recorder; a failed write is also told to `report`.
    Recorder(const RecordFolder &folder, acquisition::AcquisitionOptions options, Feed &feed,
             std::ostream &report);
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // Creates the file `name` in the folder (never replacing one that is there), for the
    // samples taken from `from` on.
    RecordStart start(const std::string &name, acquisition::Clock::time_point from);
    void stop();
    // Stops and removes the file: a recording that could not start beside the others.
    void discard();
    // From the acquisition: one row while recording.
    void write(const acquisition::Sample &sample);

  private:
    // With the lock held.
    bool append(const std::string &text);
    void fail(const char *doing);
    void publish();

    const RecordFolder &folder_;
    acquisition::AcquisitionOptions options_;
    Feed &feed_;
    std::ostream &report_;
    std::mutex mutex_;
    int fd_ = -1;
    std::int64_t length_ = 0; // of the file, up to the end of its last whole row
    acquisition::Clock::time_point from_;
    RecordState state_;
    std::string row_; // keeps its room from row to row
};

} // namespace qm384::service::record
