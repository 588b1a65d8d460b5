#include "sim/values_file.h"

#include "sim/options.h"

#include <fstream>
#include <sys/stat.h>

namespace qm384::sim {

std::optional<Values> ValuesFile::current() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0)
        return values_;
    const long long ns =
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (static_cast<long long>(st.st_ino) == seen_ino_ && ns == seen_ns_ &&
        st.st_size == seen_size_)
        return values_;
    std::ifstream in(path_);
    std::string line;
    Values v{};
    if (std::getline(in, line) && parse_values(line, v)) {
        values_ = v;
        seen_ino_ = static_cast<long long>(st.st_ino);
        seen_ns_ = ns;
        seen_size_ = st.st_size;
    }
    return values_;
}

} // namespace qm384::sim
