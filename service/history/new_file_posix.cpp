#include "service/history/export_file.h"

#include <fcntl.h>

namespace qm384::service::history {

int create_new_file(const std::string &path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

} // namespace qm384::service::history
