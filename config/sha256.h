// SHA-256 of a byte string, as lower-case hex: the configuration's identity in log headers and
// the check that a file did not change under an edit.
#pragma once

#include <string>
#include <string_view>

namespace qm384::config {

std::string sha256_hex(std::string_view bytes);

} // namespace qm384::config
