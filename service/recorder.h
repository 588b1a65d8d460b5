// Record: the readings, as `qm384 log` writes them in CSV, into a new file of the
// record directory, from the moment the page starts it until it stops it.
#pragma once

#include "acquisition.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace qm384::serve {

enum class RecordStart { started, bad_name, exists, busy, cannot_open };

class Recorder {
  public:
    // `directory` is fixed for the life of the server.
    Recorder(std::string directory, cli::AcquisitionOptions options);
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // Creates the file `name` in the directory; never replaces one that is there.
    RecordStart start(const std::string &name);
    // The name of the file that was closed; empty when none was open.
    std::string stop();
    // From the acquisition: one row while recording.
    void write(const cli::Sample &sample);

  private:
    std::string directory_;
    cli::AcquisitionOptions options_;
    std::mutex mutex_;
    std::FILE *file_ = nullptr;
    std::string name_;
    std::string row_; // keeps its room from row to row
};

} // namespace qm384::serve
