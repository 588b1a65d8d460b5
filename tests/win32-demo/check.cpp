/*
 * Prints each failure at once and keeps a flag that Fail never clears again.
 */
#include "check.h"

#include <cstdio>

namespace inspect {
namespace {
bool failed = false;
}

void Fail(const std::string &what) {
    std::printf("FAILED: %s\n", what.c_str());
    std::fflush(stdout);
    failed = true;
}

bool AnyFailed() {
    return failed;
}

} // namespace inspect
