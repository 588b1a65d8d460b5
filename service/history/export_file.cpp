#include "service/history/export_file.h"

#include <filesystem>
#include <random>

namespace qm384::service::history {

std::string export_in_place(const std::string &path,
                            const std::function<std::string(const std::string &part)> &write) {
    std::random_device random;
    const std::string part = path + ".part-" + std::to_string(random());
    std::string why = write(part);
    std::error_code error;
    if (why.empty())
        std::filesystem::rename(part, path, error);
    if (error)
        why = "cannot put the export in place as " + path + ": " + error.message();
    if (!why.empty())
        std::filesystem::remove(part, error);
    return why;
}

} // namespace qm384::service::history
