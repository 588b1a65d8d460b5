#include "cli/fail.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace qm384::cli {

void fail(const std::string &message, int status) {
    std::cerr << "qm384: " << message << std::endl;
    throw CLI::RuntimeError(status);
}

} // namespace qm384::cli
