#include "token_source.h"

#include "secret_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace qm384::serve {
namespace {

// Longer than any token: a file of more is not one.
constexpr std::size_t file_limit = 1024;

// Characters that go into a URL, a cookie and a header as they are.
bool plain_token(const std::string &token) {
    // An empty token passes, since all_of is true for no characters; that is how "none given" gets
    // through choose_token().
    return std::all_of(token.begin(), token.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    });
}

TokenChoice refused(std::string why) {
    return {{}, std::move(why)};
}

TokenChoice from_file(const std::string &path) {
    const std::string file = "the token file " + path;
    const SecretFile opened = open_secret_file(path);
    switch (opened.fault) {
    case SecretFileFault::none:
        break;
    case SecretFileFault::cannot_open:
        return refused("cannot read " + file + ": " + std::strerror(opened.error));
    case SecretFileFault::not_regular:
        return refused(file + " is not a regular file");
    case SecretFileFault::open_to_others: {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", opened.mode);
        return refused(file + " may be read or written by others (mode " + mode +
                       "): make it its owner's alone, with chmod 600 " + path);
    }
    }
    std::string text(file_limit + 1, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), opened.file));
    const bool failed = std::ferror(opened.file) != 0;
    std::fclose(opened.file);
    if (failed)
        return refused("cannot read " + file);
    if (text.size() > file_limit)
        return refused(file + " is longer than a token");
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (text.empty())
        return refused(file + " is empty");
    if (text.find_first_of("\r\n") != std::string::npos)
        return refused(file + " holds more than one line");
    return {std::move(text), {}};
}

} // namespace

TokenChoice choose_token(const std::string &file, const std::string &option) {
    // Taken before the choice, so the variable is gone even when a file or option wins.
    const std::string environment = take_environment_variable(token_variable);
    TokenChoice choice = !file.empty()     ? from_file(file)
                         : !option.empty() ? TokenChoice{option, {}}
                                           : TokenChoice{environment, {}};
    // A refusal from the file stands as it is.
    if (choice.refusal.empty() && !plain_token(choice.token)) {
        const std::string from = !file.empty()     ? "in " + file
                                 : !option.empty() ? "of --token"
                                                   : std::string("in ") + token_variable;
        return refused("the token " + from +
                       " may hold only letters, digits, '-', '.', '_' and '~' (one such: the "
                       "output of openssl rand -hex 16)");
    }
    return choice;
}

} // namespace qm384::serve
