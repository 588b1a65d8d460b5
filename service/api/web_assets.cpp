#include "service/api/web_assets.h"

namespace qm384::service::api {

// Generated at build time from the files under web/ and the installed uPlot.
extern const WebAsset embedded_assets[];
extern const std::size_t embedded_asset_count;

const WebAsset *find_web_asset(std::string_view name) {
    for (std::size_t k = 0; k < embedded_asset_count; ++k) {
        if (name == embedded_assets[k].name)
            return &embedded_assets[k];
    }
    return nullptr;
}

const char *content_type_for(std::string_view name) {
    const auto ends_with = [name](std::string_view end) {
        return name.size() >= end.size() && name.substr(name.size() - end.size()) == end;
    };
    if (ends_with(".html"))
        return "text/html; charset=utf-8";
    if (ends_with(".js"))
        return "text/javascript; charset=utf-8";
    if (ends_with(".css"))
        return "text/css; charset=utf-8";
    return "application/octet-stream";
}

} // namespace qm384::service::api
