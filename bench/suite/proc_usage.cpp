#include "bench/suite/proc_usage.h"

#include <cctype>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {
namespace {

// Passes the full path of each entry to visit. Names with a leading dot are skipped, which leaves
// out "." and "..".
template <class Visit> void for_each_entry(const std::string &dir, Visit visit) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] != '.')
            visit(dir + "/" + e->d_name);
    }
    closedir(d);
}

} // namespace

std::int64_t cpu_ns(pid_t pid) {
    std::int64_t total = 0;
    for_each_entry("/proc/" + std::to_string(pid) + "/task", [&](const std::string &task) {
        std::ifstream in(task + "/schedstat");
        std::int64_t ns = 0;
        // The first field of schedstat is the thread's time on a CPU in nanoseconds; the rest is
        // not needed.
        if (in >> ns)
            total += ns;
    });
    return total;
}

std::int64_t cpu_ns_with_children(pid_t pid) {
    std::int64_t total = cpu_ns(pid);
    for_each_entry("/proc/" + std::to_string(pid) + "/task", [&](const std::string &task) {
        // The kernel lists children under the thread that created them, so every thread has to be
        // asked.
        std::ifstream in(task + "/children");
        for (pid_t child; in >> child;)
            total += cpu_ns(child);
    });
    return total;
}

double rss_mib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string key; in >> key;) {
        if (key == "VmRSS:") {
            double kib = 0;
            in >> kib;
            // The kernel gives VmRSS in kB: 20480 becomes 20.
            return kib / 1024;
        }
    }
    return 0;
}

// The simulator's stable link points at a fresh terminal for each client: what counts is the
// file it names now, not the name.
bool holds_open(pid_t pid, const std::string &path) {
    struct stat wanted;
    if (stat(path.c_str(), &wanted) != 0)
        return false;
    bool found = false;
    for_each_entry("/proc/" + std::to_string(pid) + "/fd", [&](const std::string &fd) {
        struct stat s;
        // stat follows the descriptor's link to the open file. Device and inode together identify
        // it, whatever name it was opened by.
        found |=
            stat(fd.c_str(), &s) == 0 && s.st_dev == wanted.st_dev && s.st_ino == wanted.st_ino;
    });
    return found;
}

pid_t find_process(const std::string &name, const std::string &entry) {
    pid_t found = -1;
    for_each_entry("/proc", [&](const std::string &dir) {
        // Drops the six characters of "/proc/": "/proc/1234" becomes "1234".
        const std::string pid = dir.substr(6);
        std::ifstream comm(dir + "/comm");
        std::string command;
        // The kernel cuts comm to 15 characters, so a longer name can never match. The digit test
        // passes over entries such as /proc/self.
        if (!std::isdigit(static_cast<unsigned char>(pid[0])) || !std::getline(comm, command) ||
            command.rfind(name, 0) != 0)
            return;
        std::ifstream environment(dir + "/environ");
        // Entries in environ end in null bytes, not newlines. If several processes match, the last
        // one visited wins.
        for (std::string e; std::getline(environment, e, '\0');) {
            if (e == entry)
                found = std::stoi(pid);
        }
    });
    return found;
}

} // namespace bench
