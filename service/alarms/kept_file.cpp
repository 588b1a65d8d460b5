#include "service/alarms/kept_file.h"

#include "config/file_replace.h"

#include <fstream>

namespace qm384::service::alarms {

std::string read_kept(const record::RecordFolder &folder) {
    std::ifstream in(folder.path() + "/" + kept_file_name, std::ios::binary);
    std::string text(largest_kept + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text.size() > largest_kept ? std::string() : text;
}

std::string write_kept(const record::RecordFolder &folder, const std::string &text) {
    try {
        config::replace_file(
            folder.path() + "/" + kept_file_name, [&text](const std::string &) { return text; },
            config::Missing::create, 0600);
        return {};
    } catch (const config::Error &failed) {
        return failed.what();
    }
}

} // namespace qm384::service::alarms
