#include "service/system/manager_status.h"

namespace qm384::service::system {

ServiceStatus::ServiceStatus(const ServiceNotifier &notifier, std::vector<std::string> names)
    : notifier_(notifier), names_(std::move(names)), states_(names_.size(), DeviceState::waiting) {
    std::lock_guard<std::mutex> lock(mutex_);
    send();
}

void ServiceStatus::set(std::size_t index, DeviceState state) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= states_.size() || states_[index] == state)
        return;
    states_[index] = state;
    send();
}

void ServiceStatus::send() {
    std::string line;
    for (std::size_t i = 0; i < names_.size(); ++i)
        line += (i ? ", " : "") + names_[i] + " " + state_name(states_[i]);
    notifier_.status(line);
}

} // namespace qm384::service::system
