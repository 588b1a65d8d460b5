#include "service/alarms/output_lines.h"

namespace qm384::service::alarms {

void OutputLines::take(const char *data, std::size_t size) {
    for (std::size_t k = 0; k < size; ++k) {
        if (data[k] == '\n') {
            if (!pending_.empty() && pending_.back() == '\r')
                pending_.pop_back();
            line_(pending_);
            pending_.clear();
            continue;
        }
        pending_ += data[k];
        if (pending_.size() == longest_output_line) {
            line_(pending_);
            pending_.clear();
        }
    }
}

void OutputLines::end() {
    if (!pending_.empty())
        line_(pending_);
    pending_.clear();
}

} // namespace qm384::service::alarms
