#include "service/record/record_folder.h"

#include <fcntl.h>
#include <unistd.h>

namespace qm384::service::record {

RecordFolder::RecordFolder(std::string path)
    : path_(std::move(path)), fd_(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

RecordFolder::~RecordFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool RecordFolder::is_open() const {
    return fd_ >= 0;
}

int RecordFolder::create(const std::string &name) const {
    return ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

void RecordFolder::remove(const std::string &name) const {
    ::unlinkat(fd_, name.c_str(), 0);
}

} // namespace qm384::service::record
