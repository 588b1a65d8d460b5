/*
 * Finds the processes that have a device open by comparing the links in each process's fd folder
 * with the device's path, and formats them for messages. Folders that cannot be read add nothing
 * and raise no error.
 */
#include "holders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qm384::cli {
namespace fs = std::filesystem;

std::vector<Holder> device_holders(const std::string &device, const std::string &root) {
    std::vector<Holder> holders;
    std::error_code ec;
    // The fd links name the resolved file, so a by-id symlink must be resolved before comparing.
    std::string real = fs::weakly_canonical(device, ec).string();
    if (ec)
        real = device;
    for (const fs::directory_entry &process : fs::directory_iterator(root + "/proc", ec)) {
        char *end = nullptr;
        const std::string pid_text = process.path().filename().string();
        const long pid = std::strtol(pid_text.c_str(), &end, 10);
        // Entries that are not process folders drop out here: "self" converts to 0, and a trailing
        // letter leaves end short of the terminator.
        if (pid <= 0 || *end != '\0' || pid == static_cast<long>(getpid()))
            continue;
        std::error_code fd_ec;
        for (const fs::directory_entry &fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            const std::string target = fs::read_symlink(fd.path(), link_ec).string();
            if (link_ec || (target != real && target != device))
                continue;
            Holder h;
            h.pid = pid;
            std::ifstream(process.path() / "comm") >> h.name;
            holders.push_back(h);
            // A process with the device open twice is listed once.
            break;
        }
    }
    return holders;
}

std::string holders_text(const std::vector<Holder> &holders) {
    std::string text;
    for (const Holder &h : holders) {
        text += (text.empty() ? "" : ", ") + std::to_string(h.pid);
        if (!h.name.empty())
            text += " (" + h.name + ")";
    }
    return text;
}

} // namespace qm384::cli
