#include "service/alarms/kept_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace qm384::service::alarms {

std::string read_kept(const record::RecordFolder &folder) {
    std::ifstream in(folder.path() + "/" + kept_file_name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string write_kept(const record::RecordFolder &folder, const std::string &text) {
    static std::atomic<unsigned> count{0};
    const std::string temporary = std::string(kept_file_name) + "." + std::to_string(::getpid()) +
                                  "-" + std::to_string(++count);
    const int fd = folder.create(temporary);
    if (fd < 0)
        return "cannot write " + folder.path() + "/" + temporary + ": " + std::strerror(errno);
    bool written = true;
    for (std::size_t done = 0; written && done < text.size();) {
        const auto n = ::write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    written = written && sync_file(fd);
    const int error = errno;
    written = ::close(fd) == 0 && written;
    const std::string target = folder.path() + "/" + kept_file_name;
    if (!written || !replace_name(folder.path() + "/" + temporary, target)) {
        const std::string why = std::strerror(written ? errno : error);
        folder.remove(temporary);
        return "cannot write " + target + ": " + why;
    }
    return {};
}

} // namespace qm384::service::alarms
