#include "service/alarms/kept_file.h"

#include <io.h>
#include <windows.h>

namespace qm384::service::alarms {

bool sync_file(int fd) {
    return ::_commit(fd) == 0;
}

// The C runtime's rename() refuses a target that is there.
bool replace_name(const std::string &from, const std::string &to) {
    return ::MoveFileExA(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

} // namespace qm384::service::alarms
