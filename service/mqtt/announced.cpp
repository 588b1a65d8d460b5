#include "service/mqtt/announced.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace qm384::service::mqtt {

std::string announced_file(const std::string &folder) {
    return folder + "/.qm384-mqtt-announced";
}

std::vector<std::string> read_announced(const std::string &folder) {
    std::vector<std::string> topics;
    std::ifstream in(announced_file(folder));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            topics.push_back(line);
    return topics;
}

std::string write_announced(const std::string &folder, const std::vector<std::string> &topics) {
    const std::string file = announced_file(folder);
    const std::string temporary = file + ".new";
    std::FILE *out = std::fopen(temporary.c_str(), "w");
    if (!out)
        return "cannot write " + temporary + ": " + std::strerror(errno);
    for (const std::string &topic : topics)
        std::fprintf(out, "%s\n", topic.c_str());
    const bool written = std::fflush(out) == 0 && std::ferror(out) == 0;
    const int error = errno;
    std::fclose(out);
    if (!written || std::rename(temporary.c_str(), file.c_str()) != 0) {
        const std::string why = std::strerror(written ? errno : error);
        std::remove(temporary.c_str());
        return "cannot write " + file + ": " + why;
    }
    return {};
}

} // namespace qm384::service::mqtt
