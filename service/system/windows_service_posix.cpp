// No service control manager here: systemd starts serve as an ordinary process.
#include "service/system/windows_service.h"

#include <iostream>

namespace qm384::service::system {

int run_as_service(const std::string &, const std::function<int()> &) {
    std::cerr << "qm384: --service is for Windows, where the service control manager starts "
                 "serve; here systemd runs qm384 serve as it is (the qm384-serve.service unit)"
              << std::endl;
    return 2;
}

bool running_as_service() {
    return false;
}

void report_service_running(std::chrono::milliseconds) {}

void report_service_stopping() {}

} // namespace qm384::service::system
