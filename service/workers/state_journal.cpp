#include "service/workers/state_journal.h"

#include "acquisition/sample_format.h"

#include <ostream>

namespace qm384::service::workers {

StateJournal::StateJournal(std::vector<std::string> names, std::ostream &log)
    : names_(std::move(names)), shown_(names_.size()), log_(log) {}

void StateJournal::saw(std::size_t index, const acquisition::Sample &sample,
                       const DeviceStatus &status) {
    const DeviceState now = device_state(status);
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= shown_.size())
        return;
    Shown &s = shown_[index];
    const std::optional<DeviceState> before = s.state;
    if (before == now)
        return;
    s.state = now;
    const std::string who = "qm384: " + names_[index] + ": ";
    switch (now) {
    case DeviceState::failing:
        s.failures_before = status.failures - 1;
        log_ << who << "readings fail (" << acquisition::sample_error_name(sample) << ")"
             << std::endl;
        break;
    case DeviceState::connected:
        // The first reading of a start is no news: the start names the converter.
        if (before == DeviceState::failing)
            log_ << who << "reads again after " << status.failures - s.failures_before
                 << " failed readings" << std::endl;
        else if (before == DeviceState::waiting)
            log_ << who << "the device is back" << std::endl;
        break;
    case DeviceState::waiting:
        if (before)
            log_ << who << "the device is gone"
                 << (sample.open_error ? " (" + sample.open_error.message() + ")" : "")
                 << "; waiting for it" << std::endl;
        break;
    }
}

} // namespace qm384::service::workers
