#include "service/on_demand.h"

namespace qm384::service {

void OnDemand::set_asker(Ask ask) {
    std::lock_guard<std::mutex> lock(mutex_);
    ask_ = std::move(ask);
    asked_ = false;
}

void OnDemand::ask() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!asked_ && ask_)
        asked_ = ask_();
}

void OnDemand::heard() {
    std::lock_guard<std::mutex> lock(mutex_);
    asked_ = false;
}

void OnDemand::add(const acquisition::Sample &sample) {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = sample;
    ++seq_;
}

std::uint64_t OnDemand::last_seq() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seq_;
}

std::optional<acquisition::Sample> OnDemand::after(std::uint64_t seq) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (seq_ <= seq)
        return std::nullopt;
    return last_;
}

} // namespace qm384::service
