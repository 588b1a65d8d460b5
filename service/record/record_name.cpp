#include "service/record/record_name.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace qm384::service::record {
namespace {

bool device_name(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
           std::isdigit(static_cast<unsigned char>(stem[3]));
}

} // namespace

bool plain_record_name(std::string_view name) {
    const bool allowed = std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-';
    });
    return allowed && !name.empty() && name.size() <= 128 && name.front() != '.' &&
           name.back() != '.' && name.find("..") == std::string_view::npos && !device_name(name);
}

} // namespace qm384::service::record
