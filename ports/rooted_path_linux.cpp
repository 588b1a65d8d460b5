#include "ports/rooted_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qm384::ports {
namespace {

// As the kernel allows before it says ELOOP.
constexpr int most_links = 40;

// Takes out the last part of a resolved path ("/a/b" -> "/a", "/a" -> "/").
void drop_last(char *path, std::size_t &length) {
    while (length > 1 && path[length - 1] != '/')
        --length;
    if (length > 1)
        --length;
    path[length] = '\0';
}

// A link's target is read as text and an absolute one starts again at the root, so nothing
// leads out of it (".." stops at the root, as in a chroot). On the real system (root "") the
// kernel's own links of /proc/<pid>/fd read as the paths of what they lead to.
bool resolve_under(const char *root, const char *path, char *out, std::size_t size) {
    // What is left to walk, kept at the end of `rest` so a link's target goes in front.
    char rest[path_size];
    const std::size_t path_length = std::strlen(path);
    if (path_length + 1 > sizeof rest || size < 2)
        return false;
    std::size_t start = sizeof rest - path_length - 1;
    std::memcpy(rest + start, path, path_length + 1);
    std::size_t length = 1;
    std::strcpy(out, "/");
    int links = 0;
    while (rest[start] != '\0') {
        while (rest[start] == '/')
            ++start;
        const char *part = rest + start;
        std::size_t part_length = std::strcspn(part, "/");
        if (part_length == 0)
            break;
        start += part_length;
        if (part_length == 1 && part[0] == '.')
            continue;
        if (part_length == 2 && part[0] == '.' && part[1] == '.') {
            drop_last(out, length);
            continue;
        }
        const std::size_t before = length;
        const std::size_t slash = length > 1 ? 1 : 0;
        if (length + slash + part_length + 1 > size)
            return false;
        if (slash)
            out[length++] = '/';
        std::memcpy(out + length, part, part_length);
        length += part_length;
        out[length] = '\0';

        char full[path_size];
        struct stat s;
        if (!under_root(root, out, full, sizeof full) || lstat(full, &s) != 0)
            return false;
        if (!S_ISLNK(s.st_mode))
            continue;
        char target[path_size];
        const ssize_t n = readlink(full, target, sizeof target - 1);
        if (n <= 0 || ++links > most_links)
            return false;
        const std::size_t target_length = static_cast<std::size_t>(n);
        if (target_length + 1 > start)
            return false;
        // The target, then a slash, in front of what was left.
        start -= target_length + 1;
        std::memcpy(rest + start, target, target_length);
        rest[start + target_length] = '/';
        if (target[0] == '/') {
            length = 1;
            out[1] = '\0';
        } else {
            length = before;
            out[length] = '\0';
        }
    }
    return true;
}

} // namespace

bool under_root(const char *root, const char *path, char *out, std::size_t size) {
    const int n = std::snprintf(out, size, "%s%s", root, path);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

bool resolve(const char *root, const char *path, char *out, std::size_t size) {
    if (root[0] != '\0' || path[0] == '/')
        return resolve_under(root, path, out, size);
    // A relative path on the real system starts where this process is.
    char cwd[path_size];
    char full[path_size];
    if (getcwd(cwd, sizeof cwd) == nullptr ||
        std::snprintf(full, sizeof full, "%s/%s", cwd, path) >= static_cast<int>(sizeof full))
        return false;
    return resolve_under(root, full, out, size);
}

DeviceId device_id_of(const struct stat &s) {
    return {S_ISCHR(s.st_mode), s.st_rdev, s.st_dev, s.st_ino};
}

bool device_id(const char *root, const char *path, DeviceId &id) {
    struct stat s;
    if (root[0] == '\0') {
        if (stat(path, &s) != 0)
            return false;
    } else {
        char resolved[path_size];
        char full[path_size];
        if (!resolve(root, path, resolved, sizeof resolved) ||
            !under_root(root, resolved, full, sizeof full) || stat(full, &s) != 0)
            return false;
    }
    id = device_id_of(s);
    return true;
}

bool same_device(const DeviceId &a, const DeviceId &b) {
    if (a.character && b.character)
        return a.rdev == b.rdev;
    return a.dev == b.dev && a.ino == b.ino;
}

} // namespace qm384::ports
