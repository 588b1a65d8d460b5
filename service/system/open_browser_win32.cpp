#include "service/system/open_browser.h"

#include <windows.h>

#include <shellapi.h>

namespace qm384::service::system {

bool open_in_browser(const std::string &url) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

} // namespace qm384::service::system
