#include "service/system/token_source.h"

#include "service/system/secret_file.h"
#include "service/system/secret_line.h"

#include <algorithm>
#include <cctype>

namespace qm384::service::system {
namespace {

// Characters that go into a URL, a cookie and a header as they are.
bool plain_token(const std::string &token) {
    return std::all_of(token.begin(), token.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    });
}

TokenChoice refused(std::string why) {
    return {{}, std::move(why)};
}

TokenChoice from_file(const std::string &path) {
    SecretLine line = read_secret_line(path, "the token file");
    return {std::move(line.text), std::move(line.refusal)};
}

} // namespace

TokenChoice choose_token(const std::string &file, const std::string &option) {
    const std::string environment = take_environment_variable(token_variable);
    TokenChoice choice = !file.empty()     ? from_file(file)
                         : !option.empty() ? TokenChoice{option, {}}
                                           : TokenChoice{environment, {}};
    if (!choice.refusal && !plain_token(choice.token)) {
        const std::string from = !file.empty()     ? "in " + file
                                 : !option.empty() ? "of --token"
                                                   : std::string("in ") + token_variable;
        return refused("the token " + from +
                       " may hold only letters, digits, '-', '.', '_' and '~' (one such: the "
                       "output of openssl rand -hex 16)");
    }
    return choice;
}

} // namespace qm384::service::system
