// Secrets kept out of the command line: a file that only its owner may read or
// write, or a variable of the environment. One implementation per platform.
#pragma once

#include "service/refusal.h"

#include <cstdio>
#include <string>

namespace qm384::service::system {

enum class SecretFileFault { none, cannot_open, not_regular, open_to_others };

struct SecretFile {
    SecretFileFault fault = SecretFileFault::none;
    int error = 0;             // errno, for cannot_open
    unsigned mode = 0;         // the permission bits, for open_to_others
    std::FILE *file = nullptr; // open for reading, for none; the caller closes it
};

// Opens the file and checks what was opened, so what is checked is what is read: a
// regular file (a link to one counts) that neither its group nor others may read or
// write. On Windows, whose files carry no such bits, only the kind is checked.
SecretFile open_secret_file(const std::string &path);

// Why an opened secret file cannot be used, `file` naming it ("the token file PATH"); nothing
// for one without a fault.
Refusal secret_file_refusal(const SecretFile &opened, const std::string &file,
                            const std::string &path);

// The variable's value ("" when unset), taken out of the environment so that no
// program started from here (the browser of --open) inherits it.
std::string take_environment_variable(const char *name);

} // namespace qm384::service::system
