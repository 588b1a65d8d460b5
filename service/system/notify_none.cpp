// Builds without libsystemd, and Windows: no service manager to tell.
#include "service/system/notify.h"

namespace qm384::service::system {

ServiceNotifier::ServiceNotifier() = default;

void ServiceNotifier::ready() const {}

void ServiceNotifier::status(const std::string &) const {}

void ServiceNotifier::stopping() const {}

void ServiceNotifier::watchdog() const {}

} // namespace qm384::service::system
