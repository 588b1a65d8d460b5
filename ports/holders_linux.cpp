#include "ports/holders.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm384::ports {
namespace {

// Calls f with the name of each entry of the directory fd, until f says stop.
template <class F> bool any_entry(int dir, F f) {
    alignas(dirent64) char buffer[4096];
    for (;;) {
        // Reading moves the descriptor's position, so a second walk of the same descriptor would
        // find nothing. The end and an error both finish the walk as not stopped.
        const ssize_t n = getdents64(dir, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        for (ssize_t at = 0; at < n;) {
            const dirent64 *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            // Entries vary in length, so the step to the next one comes from the record itself.
            at += entry->d_reclen;
            if (f(entry->d_name))
                return true;
        }
    }
}

// Keeps process and descriptor numbers and passes over names such as "self", "." and "..".
bool all_digits(const char *name) {
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

// Stops at the first character that is no digit, such as a lock file's newline; without digits the
// result is 0, which live_lock_owner takes as no owner.
long number_of(const char *digits) {
    long n = 0;
    for (; *digits >= '0' && *digits <= '9' && n < 0x7FFFFFFF; ++digits)
        n = n * 10 + (*digits - '0');
    return n;
}

// Whether one entry of /proc/<pid>/fd leads to the device. On the real system the entries
// are the kernel's own links to the open files, which fstatat follows whatever they name;
// under a fake root they are links with a path.
bool leads_to(const char *root, int fds, const char *fd_dir, const char *name,
              const DeviceId &device) {
    struct stat s;
    if (root[0] == '\0')
        return fstatat(fds, name, &s, 0) == 0 && same_device(device_id_of(s), device);
    char path[path_size];
    DeviceId id;
    // snprintf returns the untruncated length, so a path that was cut is refused rather than
    // followed.
    return std::snprintf(path, sizeof path, "%s/%s", fd_dir, name) <
               static_cast<int>(sizeof path) &&
           device_id(root, path, id) && same_device(id, device);
}

// The first line of a process's comm, cut to fit.
void process_name(int proc, const char *pid, char *name, std::size_t size) {
    // Set first, so that a process which ends before its comm is opened still leaves a valid,
    // empty name.
    name[0] = '\0';
    char path[sizeof(dirent64::d_name) + 8];
    std::snprintf(path, sizeof path, "%s/comm", pid);
    const int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const ssize_t n = read(fd, name, size - 1);
    close(fd);
    // read returns -1 on failure, which must not become an index.
    name[n > 0 ? n : 0] = '\0';
    name[std::strcspn(name, "\n")] = '\0';
}

} // namespace

bool scan_holders(const char *root, const DeviceId &device, HolderFound found, void *context) {
    char proc_path[path_size];
    if (!under_root(root, "/proc", proc_path, sizeof proc_path))
        return false;
    const int proc = open(proc_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return false;
    const long own = static_cast<long>(getpid());
    // False from this callback goes on to the next process; only true from found ends the walk,
    // and any_entry hands that on as the result.
    const bool stopped = any_entry(proc, [&](const char *pid) {
        if (!all_digits(pid) || number_of(pid) == own)
            return false;
        // The full path serves leads_to under a fake root; past its first 6 characters,
        // "/proc/1234/fd" becomes "1234/fd", relative to proc.
        char fd_dir[sizeof(dirent64::d_name) + 16];
        std::snprintf(fd_dir, sizeof fd_dir, "/proc/%s/fd", pid);
        // Another user's processes are closed to us unless we are root.
        const int fds = openat(proc, fd_dir + 6, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0)
            return false;
        const bool holds = any_entry(fds, [&](const char *name) {
            return all_digits(name) && leads_to(root, fds, fd_dir, name, device);
        });
        close(fds);
        if (!holds)
            return false;
        char name[64];
        process_name(proc, pid, name, sizeof name);
        return found(context, number_of(pid), name);
    });
    close(proc);
    return stopped;
}

bool tty_name(const char *root, const char *device, char *out, std::size_t size) {
    char resolved[path_size];
    if (!resolve(root, device, resolved, sizeof resolved))
        return false;
    // Relies on the resolved path having a slash, since strrchr would otherwise give null.
    const char *name = std::strrchr(resolved, '/') + 1;
    const int n = std::snprintf(out, size, "%s", name);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

bool lock_file(const char *tty, char *out, std::size_t size) {
    const int n = std::snprintf(out, size, "/var/lock/LCK..%s", tty);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

long live_lock_owner(const char *root, const char *lock_path) {
    char full[path_size];
    if (!under_root(root, lock_path, full, sizeof full))
        return 0;
    const int fd = open(full, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // Zero-filled and read one byte short, so the text stays terminated even when the read fails.
    char text[32] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    long pid;
    // Only the length tells the two forms apart: ten characters and a newline make 11 bytes, an
    // int 4.
    if (n == static_cast<ssize_t>(sizeof(int))) {
        int binary;
        std::memcpy(&binary, text, sizeof binary);
        pid = binary;
    } else {
        const char *c = text;
        while (*c == ' ')
            ++c;
        pid = number_of(c);
    }
    // kill takes 0 and negative numbers as groups of processes, so probing them could report an
    // owner that is not there.
    if (pid <= 0 || pid == static_cast<long>(getpid()))
        return 0;
    // A stale lock's owner is gone; another user's process says EPERM.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM ? pid : 0;
}

bool held_by_another_process(int fd) {
    const int kept = errno;
    struct stat s;
    bool held = false;
    if (fstat(fd, &s) == 0 && S_ISCHR(s.st_mode)) {
        char own[32];
        char tty[path_size];
        char lock[path_size];
        // This link leads from the bare descriptor to the terminal's path, from which tty_name
        // takes the lock's name.
        std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
        // The lock costs one small file, the scan a walk through all visible processes, so the
        // scan comes second and stops at its first find.
        held = (tty_name("", own, tty, sizeof tty) && lock_file(tty, lock, sizeof lock) &&
                live_lock_owner("", lock) != 0) ||
               scan_holders(
                   "", device_id_of(s), [](void *, long, const char *) { return true; }, nullptr);
    }
    errno = kept;
    return held;
}

} // namespace qm384::ports
