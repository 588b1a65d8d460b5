// Where the access token comes from, first found first: --token-file, --token, the
// environment's QM384_TOKEN. The command line shows in process lists and shell
// history; a file or the environment does not.
#pragma once

#include "service/refusal.h"

#include <string>

namespace qm384::service::system {

constexpr const char *token_variable = "QM384_TOKEN";

struct TokenChoice {
    std::string token; // empty: none given
    Refusal refusal;   // why what was given cannot be used; never holds the token
};

// `file` and `option` empty when not given. Takes QM384_TOKEN out of the environment
// in any case, so before any thread starts.
TokenChoice choose_token(const std::string &file, const std::string &option);

} // namespace qm384::service::system
