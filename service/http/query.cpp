#include "service/http/query.h"

#include <algorithm>

namespace qm384::service::http {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string decoded(std::string_view text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && k + 2 < text.size() && hex_digit(text[k + 1]) >= 0 &&
                   hex_digit(text[k + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[k + 1]) * 16 + hex_digit(text[k + 2]));
            k += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string_view target_path(std::string_view target) {
    return target.substr(0, target.find('?'));
}

std::string query_param(std::string_view target, std::string_view name) {
    const std::size_t mark = target.find('?');
    if (mark == std::string_view::npos)
        return {};
    std::string_view rest = target.substr(mark + 1);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('&'), rest.size());
        const std::string_view pair = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const std::size_t equals = std::min(pair.find('='), pair.size());
        if (decoded(pair.substr(0, equals)) == name)
            return decoded(pair.substr(std::min(equals + 1, pair.size())));
    }
    return {};
}

} // namespace qm384::service::http
