// The parameters of a request's target: /path?name=value&...
#pragma once

#include <string>
#include <string_view>

namespace qm384::service::http {

// The path of a target, without its query.
std::string_view target_path(std::string_view target);

// The first value of `name` in the target's query, %XX and '+' decoded; "" when absent.
std::string query_param(std::string_view target, std::string_view name);

} // namespace qm384::service::http
