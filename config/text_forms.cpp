#include "config/text_forms.h"

#include <algorithm>

namespace qm384::config {
namespace {

constexpr std::size_t longest_converter_name = 32;

bool lower_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool converter_name_character(char c) {
    return lower_or_digit(c) || c == '_' || c == '-';
}

bool space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view after_scheme(std::string_view text) {
    for (std::string_view scheme : {"mqtt://", "mqtts://"}) {
        if (text.substr(0, scheme.size()) == scheme)
            return text.substr(scheme.size());
    }
    return {};
}

} // namespace

bool converter_name_form(std::string_view text) {
    return !text.empty() && text.size() <= longest_converter_name &&
           std::all_of(text.begin(), text.end(), converter_name_character);
}

std::string converter_name_from(std::string_view text) {
    std::string name(text.substr(0, longest_converter_name));
    for (char &c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (!converter_name_character(c))
            c = '_';
    }
    return name;
}

bool channel_name_form(std::string_view text) {
    return !text.empty() && text.size() <= 32 && text[0] >= 'a' && text[0] <= 'z' &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return lower_or_digit(c) || c == '_'; });
}

bool listen_form(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view host = text.substr(0, colon), port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    unsigned number = 0;
    for (const char c : port)
        number = number * 10 + static_cast<unsigned>(c - '0');
    if (number > 65535)
        return false;
    if (host.size() >= 3 && host.front() == '[' && host.back() == ']')
        return std::all_of(host.begin() + 1, host.end() - 1,
                           [](char c) { return hex_digit(c) || c == ':' || c == '.'; });
    return !host.empty() && host.find_first_of(":[]") == std::string_view::npos;
}

bool mqtt_url_form(std::string_view text) {
    std::string_view authority = after_scheme(text);
    if (!authority.empty() && authority.back() == '/')
        authority.remove_suffix(1);
    return !authority.empty() && std::none_of(authority.begin(), authority.end(),
                                              [](char c) { return c == '/' || space(c); });
}

bool webhook_url_form(std::string_view text) {
    std::string_view rest;
    if (text.substr(0, 7) == "http://")
        rest = text.substr(7);
    else if (text.substr(0, 8) == "https://")
        rest = text.substr(8);
    else
        return false;
    const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    return !host.empty() && std::none_of(text.begin(), text.end(), space);
}

bool url_has_credentials(std::string_view text) {
    const std::string_view rest = after_scheme(text);
    return rest.substr(0, rest.find('/')).find('@') != std::string_view::npos;
}

bool topic_form(std::string_view text) {
    return !text.empty() && std::none_of(text.begin(), text.end(),
                                         [](char c) { return c == '#' || c == '+' || space(c); });
}

} // namespace qm384::config
