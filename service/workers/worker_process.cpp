#include "service/workers/worker_process.h"

namespace qm384::service::workers {

const char *const worker_program_name = "qm384-worker";

bool WorkerProcess::read_line(std::string &line) {
    for (;;) {
        const std::size_t end = buffer_.find('\n', searched_);
        if (end != std::string::npos) {
            line.assign(buffer_, 0, end);
            buffer_.erase(0, end + 1);
            searched_ = 0;
            return true;
        }
        searched_ = buffer_.size();
        if (buffer_.size() > longest_line) {
            too_long_ = true;
            return false;
        }
        char chunk[4096];
        const std::size_t n = read_some(chunk, sizeof chunk);
        if (n == 0)
            return false;
        buffer_.append(chunk, n);
    }
}

} // namespace qm384::service::workers
