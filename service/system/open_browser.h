// --open: the page in the user's browser, without a shell in between.
#pragma once

#include <string>

namespace qm384::service::system {

// False when no browser could be started.
bool open_in_browser(const std::string &url);

} // namespace qm384::service::system
