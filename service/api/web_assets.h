// The page and the chart library, built into the program: nothing is fetched at run time.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm384::service::api {

struct WebAsset {
    const char *name; // the file name, which is also its path under /
    const unsigned char *data;
    std::size_t size;
};

// The asset of that name, or nullptr.
const WebAsset *find_web_asset(std::string_view name);

// The Content-Type for a file name, by its extension.
const char *content_type_for(std::string_view name);

} // namespace qm384::service::api
