#include "service/system/secret_file.h"

#include <cstring>

namespace qm384::service::system {

Refusal secret_file_refusal(const SecretFile &opened, const std::string &file,
                            const std::string &path) {
    switch (opened.fault) {
    case SecretFileFault::none:
        break;
    case SecretFileFault::cannot_open:
        return "cannot read " + file + ": " + std::strerror(opened.error);
    case SecretFileFault::not_regular:
        return file + " is not a regular file";
    case SecretFileFault::open_to_others: {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", opened.mode);
        return file + " may be read or written by others (mode " + mode +
               "): make it its owner's alone, with chmod 600 " + path;
    }
    }
    return std::nullopt;
}

} // namespace qm384::service::system
