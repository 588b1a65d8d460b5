// A secret kept in a file of one line (a token, a password), read through the checks of
// open_secret_file.
#pragma once

#include "service/refusal.h"

#include <string>

namespace qm384::service::system {

struct SecretLine {
    std::string text; // the line, without its line end
    Refusal refusal;  // why the file cannot be used; never holds its text
};

// `what` names the file in the refusal: "the token file".
SecretLine read_secret_line(const std::string &path, const std::string &what);

} // namespace qm384::service::system
