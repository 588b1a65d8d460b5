#include "service/alarms/kept_file.h"

#include <cstdio>
#include <unistd.h>

namespace qm384::service::alarms {

bool sync_file(int fd) {
    return ::fsync(fd) == 0;
}

bool replace_name(const std::string &from, const std::string &to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace qm384::service::alarms
