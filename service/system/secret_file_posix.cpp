#include "service/system/secret_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm384::service::system {

SecretFile open_secret_file(const std::string &path) {
    SecretFile out;
    // Non-blocking, so that a FIFO in its place is refused rather than waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        out.fault = SecretFileFault::cannot_open;
        out.error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        out.fault = SecretFileFault::not_regular;
    } else if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
        out.fault = SecretFileFault::open_to_others;
        out.mode = static_cast<unsigned>(st.st_mode & 07777);
    } else if (!(out.file = ::fdopen(fd, "r"))) {
        out.fault = SecretFileFault::cannot_open;
        out.error = errno;
    }
    if (fd >= 0 && !out.file)
        ::close(fd);
    return out;
}

std::string take_environment_variable(const char *name) {
    const char *value = std::getenv(name);
    if (!value)
        return {};
    std::string text = value;
    ::unsetenv(name);
    return text;
}

} // namespace qm384::service::system
