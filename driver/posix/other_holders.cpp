#include "other_holders.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm384::platform {
namespace {

// Calls f with the name of each entry of the directory fd, until f says stop.
template <class F> bool any_entry(int dir, F f) {
    alignas(dirent64) char buffer[4096];
    for (;;) {
        const ssize_t n = getdents64(dir, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        for (ssize_t at = 0; at < n;) {
            const dirent64 *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            at += entry->d_reclen;
            if (f(entry->d_name))
                return true;
        }
    }
}

bool all_digits(const char *name) {
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

// Whether one of the process's descriptors (its directory /proc/<pid>/fd) is the device.
bool opens_device(int fds, dev_t device) {
    return any_entry(fds, [&](const char *name) {
        struct stat s;
        return all_digits(name) && fstatat(fds, name, &s, 0) == 0 && S_ISCHR(s.st_mode) &&
               s.st_rdev == device;
    });
}

bool opened_elsewhere(dev_t device) {
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return false;
    char own[16];
    std::snprintf(own, sizeof own, "%d", static_cast<int>(getpid()));
    const bool found = any_entry(proc, [&](const char *pid) {
        if (!all_digits(pid) || std::strcmp(pid, own) == 0)
            return false;
        char path[sizeof(dirent64::d_name) + 4];
        std::snprintf(path, sizeof path, "%s/fd", pid);
        // Another user's processes are closed to us unless we are root.
        const int fds = openat(proc, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0)
            return false;
        const bool opens = opens_device(fds, device);
        close(fds);
        return opens;
    });
    close(proc);
    return found;
}

// The process id in a lock file: ten ASCII digits (HDB style) or a binary int.
pid_t lock_owner(const char *path) {
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n == static_cast<ssize_t>(sizeof(int))) {
        int binary;
        std::memcpy(&binary, text, sizeof binary);
        return binary;
    }
    long pid = 0;
    const char *c = text;
    while (*c == ' ')
        ++c;
    for (; *c >= '0' && *c <= '9' && pid < 0x7FFFFFFF; ++c)
        pid = pid * 10 + (*c - '0');
    return static_cast<pid_t>(pid);
}

// Serial tools name the lock after the device file, /var/lock/LCK..ttyUSB0.
bool locked_elsewhere(int fd) {
    char link[32];
    char device[256];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, device, sizeof device - 1);
    if (n <= 0)
        return false;
    device[n] = '\0';
    const char *slash = std::strrchr(device, '/');
    char lock[300];
    std::snprintf(lock, sizeof lock, "/var/lock/LCK..%s", slash ? slash + 1 : device);
    const pid_t owner = lock_owner(lock);
    if (owner <= 0 || owner == getpid())
        return false;
    return kill(owner, 0) == 0 || errno == EPERM; // a stale lock's owner is gone
}

} // namespace

bool held_by_another_process(int fd) {
    const int kept = errno;
    struct stat s;
    const bool held = fstat(fd, &s) == 0 && S_ISCHR(s.st_mode) &&
                      (locked_elsewhere(fd) || opened_elsewhere(s.st_rdev));
    errno = kept;
    return held;
}

} // namespace qm384::platform
