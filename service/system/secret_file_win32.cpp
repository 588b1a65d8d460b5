#include "service/system/secret_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace qm384::service::system {

SecretFile open_secret_file(const std::string &path) {
    SecretFile out;
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    struct _stat64 st {};
    if (fd < 0 || ::_fstat64(fd, &st) != 0) {
        out.fault = SecretFileFault::cannot_open;
        out.error = errno;
    } else if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        out.fault = SecretFileFault::not_regular;
    } else if (!(out.file = ::_fdopen(fd, "rb"))) {
        out.fault = SecretFileFault::cannot_open;
        out.error = errno;
    }
    if (fd >= 0 && !out.file)
        ::_close(fd);
    return out;
}

std::string take_environment_variable(const char *name) {
    const char *value = std::getenv(name);
    if (!value)
        return {};
    std::string text = value;
    // "NAME=" removes it, from the C runtime's copy and from the process's own.
    ::_putenv((std::string(name) + "=").c_str());
    return text;
}

} // namespace qm384::service::system
