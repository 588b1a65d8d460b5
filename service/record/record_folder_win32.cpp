#include "service/record/record_folder.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace qm384::service::record {

// Windows: the folder is not held; each file is created by its path, in whatever the
// path leads to at that moment. The name is a plain file name, so it stays in there.
RecordFolder::RecordFolder(std::string path) : path_(std::move(path)) {}

RecordFolder::~RecordFolder() = default;

bool RecordFolder::is_open() const {
    return true;
}

int RecordFolder::create(const std::string &name) const {
    return ::_open((path_ + "/" + name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                   _S_IREAD | _S_IWRITE);
}

void RecordFolder::remove(const std::string &name) const {
    ::_unlink((path_ + "/" + name).c_str());
}

} // namespace qm384::service::record
