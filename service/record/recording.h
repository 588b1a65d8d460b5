// Record for every converter at once: POST /api/record/start?name=STEM makes one file per
// converter, STEM-<converter>.csv (a name's ".csv" is not part of its stem), each holding the
// samples taken from the same moment on.
#pragma once

#include "service/converter.h"
#include "service/record/recorder.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qm384::service::record {

class Recording {
  public:
    // One recorder per converter, in their order; the folder and converters outlive it.
    Recording(const RecordFolder &folder, Converters &converters, std::ostream &report);

    // All files or none: when one cannot be made, those made are removed again.
    RecordStart start(const std::string &name);
    void stop();
    // From converter `index`'s samples, in order.
    void write(std::size_t index, const acquisition::Sample &sample);

  private:
    const Converters &converters_;
    std::vector<std::unique_ptr<Recorder>> recorders_;
};

} // namespace qm384::service::record
