// Paths of a system whose files may lie under another root folder (tests fake sysfs, /dev,
// /proc and /var/lock there). A path is written as the system names it; an absolute one, also a
// link's target, is looked up under the root. An empty root is the real system. Allocates
// nothing.
#pragma once

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

namespace qm384::ports {

// Room for any path these functions write.
constexpr std::size_t path_size = 4096;

// root + path in out; false when it does not fit.
bool under_root(const char *root, const char *path, char *out, std::size_t size);

// The path with every link followed and every "." and ".." taken out, as the system names it;
// false when a part of it is missing or it does not fit.
bool resolve(const char *root, const char *path, char *out, std::size_t size);

// What makes two paths the same device: the device number of a character device (a terminal
// has one number however many nodes lead to it), else the file itself (device nodes in a fake
// root are plain files).
struct DeviceId {
    bool character;
    dev_t rdev;
    dev_t dev;
    ino_t ino;
};

// The identity of what path leads to; false when it leads nowhere.
bool device_id(const char *root, const char *path, DeviceId &id);

// The identity of what a stat result describes.
DeviceId device_id_of(const struct stat &s);

bool same_device(const DeviceId &a, const DeviceId &b);

} // namespace qm384::ports
