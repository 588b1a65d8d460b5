#include "service/history/store_location.h"

#include <boost/property_tree/json_parser.hpp>

#include <filesystem>
#include <sstream>

namespace qm384::service::history {

std::optional<std::string> store_file_in_status(const std::string &status_json) {
    namespace pt = boost::property_tree;
    pt::ptree tree;
    try {
        std::istringstream in(status_json);
        pt::read_json(in, tree);
        const std::string file = tree.get<std::string>("history.file", "");
        return file.empty() ? std::nullopt : std::optional<std::string>(file);
    } catch (const pt::ptree_error &) {
        return std::nullopt;
    }
}

std::string store_file_in(const std::string &record_dir, const std::string &history) {
    if (history.empty())
        return "";
    const std::filesystem::path file(history);
    return file.is_absolute() ? history : (std::filesystem::path(record_dir) / file).string();
}

} // namespace qm384::service::history
