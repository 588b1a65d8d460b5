// What the simulator leaves behind, read the same way on every platform.
#include "tests/support/sim_process.h"

#include <filesystem>
#include <fstream>

namespace support {

std::vector<std::string> read_lines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

SimProcess::~SimProcess() {
    // The simulator must let go of its files before they are removed.
    stop();
    std::error_code ignored;
    // The empty name stands for the directory itself and comes last, because remove takes a
    // directory only when it is empty.
    for (const char *file : {"/log", "/stats", ""})
        std::filesystem::remove(native_path(dir + file), ignored);
}

std::vector<std::string> SimProcess::requests() const {
    return read_lines(native_path(dir + "/log"));
}

std::vector<std::string> SimProcess::stop_and_count() {
    // Stopping first lets the simulator finish its counts.
    stop();
    return read_lines(native_path(dir + "/stats"));
}

} // namespace support
