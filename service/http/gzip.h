// Bodies compressed for browsers that take gzip; zlib on Linux only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm384::service::http {

// `data` as a gzip member, or nothing where this build has no zlib.
std::optional<std::string> gzip(std::string_view data);

} // namespace qm384::service::http
