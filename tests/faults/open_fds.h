// The descriptors this process holds, to show that no port is left behind.
#pragma once

#include <dirent.h>

namespace faults {

inline int open_fds() {
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int n = 0;
    while (readdir(dir) != nullptr)
        ++n;
    closedir(dir);
    return n; // the same ".", ".." and the directory's own descriptor each time
}

} // namespace faults
