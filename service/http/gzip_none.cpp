#include "service/http/gzip.h"

namespace qm384::service::http {

std::optional<std::string> gzip(std::string_view) {
    return std::nullopt;
}

} // namespace qm384::service::http
