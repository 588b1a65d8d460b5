#include "config/converter_name.h"

#include <algorithm>

namespace qm384::config {
namespace {

constexpr std::size_t longest_name = 32;

bool name_character(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
}

char lower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

} // namespace

bool converter_name_allowed(const std::string &name) {
    return !name.empty() && name.size() <= longest_name &&
           std::all_of(name.begin(), name.end(), name_character);
}

std::string converter_name_from(const std::string &text) {
    std::string name = text.substr(0, longest_name);
    for (char &ch : name) {
        ch = lower(ch);
        if (!name_character(ch))
            ch = '_';
    }
    return name;
}

} // namespace qm384::config
