#include "config/file_beside_win32.h"

namespace qm384::config {

HANDLE create_beside(const std::string &target, SECURITY_ATTRIBUTES *security, std::string &name) {
    for (unsigned n = GetTickCount() ^ GetCurrentProcessId();; ++n) {
        name = target + "." + std::to_string(n) + ".tmp";
        const HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE ||
            (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS))
            return h;
    }
}

} // namespace qm384::config
