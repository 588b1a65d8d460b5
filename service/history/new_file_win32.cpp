#include "service/history/export_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace qm384::service::history {

// CREATE_NEW underneath: an existing name, a link among them, is refused.
int create_new_file(const std::string &path) {
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

} // namespace qm384::service::history
