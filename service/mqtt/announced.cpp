#include "service/mqtt/announced.h"

#include "config/file_replace.h"

#include <fstream>

namespace qm384::service::mqtt {
namespace {

// A list of topics is far smaller; more is no file of ours.
constexpr std::size_t largest = 1u << 20;

} // namespace

std::string announced_file(const std::string &folder) {
    return folder + "/.qm384-mqtt-announced";
}

std::vector<std::string> read_announced(const std::string &folder) {
    std::vector<std::string> topics;
    std::ifstream in(announced_file(folder));
    std::size_t read = 0;
    for (std::string line; read < largest && std::getline(in, line);) {
        read += line.size() + 1;
        if (!line.empty())
            topics.push_back(line);
    }
    return topics;
}

Refusal write_announced(const std::string &folder, const std::vector<std::string> &topics) {
    std::string text;
    for (const std::string &topic : topics)
        text += topic + "\n";
    try {
        config::replace_file(
            announced_file(folder), [&](const std::string &) { return text; },
            config::Missing::create);
    } catch (const config::Error &e) {
        return e.what();
    }
    return std::nullopt;
}

} // namespace qm384::service::mqtt
