// How a command ends when it cannot do what was asked: "qm384: message" on stderr and an exit
// status, `failed` for what went wrong on the way, `bad_usage` for what was asked wrongly
// (as the parser's own refusals end).
#pragma once

#include <string>

namespace qm384::cli {

inline constexpr int failed = 1;
inline constexpr int bad_usage = 2;

[[noreturn]] void fail(const std::string &message, int status = failed);

} // namespace qm384::cli
