/*
 * Parses the number out of a Windows device name, then finds a path for it in the environment or
 * among the default devices; a name that fails the parse reaches neither lookup.
 */
#include "port_names.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace qm384::platform {
namespace {

constexpr char com_prefix[] = "\\\\.\\COM";

// The port number after the prefix: 1 to 3 decimal digits, 0 to 255.
int port_number(const char *name) {
    const std::size_t prefix_length = sizeof com_prefix - 1;
    if (std::strncmp(name, com_prefix, prefix_length) != 0)
        return -1;
    const char *digits = name + prefix_length;
    int n = 0;
    int count = 0;
    for (; digits[count] >= '0' && digits[count] <= '9'; ++count) {
        // A fourth digit is refused before it is added, so n never passes 999; "007" gives 7.
        if (count == 3)
            return -1;
        n = n * 10 + (digits[count] - '0');
    }
    // Failure is -1 because 0 is a number the environment may configure.
    return count > 0 && digits[count] == '\0' && n <= 255 ? n : -1;
}

} // namespace

const char *device_path(const char *name, char *buffer, std::size_t size) {
    const int n = port_number(name);
    if (n < 0) {
        errno = ENOENT;
        return nullptr;
    }
    char variable[16];
    std::snprintf(variable, sizeof variable, "QM384_COM%d", n);
    const char *configured = std::getenv(variable);
    if (configured != nullptr && configured[0] != '\0')
        return configured;
    if (n == 0) {
        errno = ENOENT;
        return nullptr;
    }
    std::snprintf(buffer, size, "/dev/ttyUSB%d", n - 1);
    if (access(buffer, F_OK) == 0)
        return buffer;
    // Returned without an existence check: COM3 gives /dev/ttyACM2 even when neither device is
    // there.
    std::snprintf(buffer, size, "/dev/ttyACM%d", n - 1);
    return buffer;
}

} // namespace qm384::platform
