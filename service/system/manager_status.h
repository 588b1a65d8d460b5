// The converters' state as the one status line of the service, such as
// "bench-a connected, com4 waiting", sent when it changes.
#pragma once

#include "service/feed.h"
#include "service/system/notify.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace qm384::service::system {

class ServiceStatus {
  public:
    // Every converter waiting; the line goes out at once.
    ServiceStatus(const ServiceNotifier &notifier, std::vector<std::string> names);

    // From any thread: converter `index` (in the order of the names) is now in `state`.
    void set(std::size_t index, DeviceState state);

  private:
    void send(); // with the lock held

    const ServiceNotifier &notifier_;
    const std::vector<std::string> names_;
    std::mutex mutex_;
    std::vector<DeviceState> states_;
};

} // namespace qm384::service::system
