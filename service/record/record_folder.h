// The record folder, held from the start of serve: each record file is created
// in the folder that was there then, whatever its name leads to later. One
// implementation per platform.
#pragma once

#include <string>

namespace qm384::service::record {

class RecordFolder {
  public:
    // `path` names a folder; is_open() says whether it could be held (errno when not).
    explicit RecordFolder(std::string path);
    ~RecordFolder();
    RecordFolder(const RecordFolder &) = delete;
    RecordFolder &operator=(const RecordFolder &) = delete;

    bool is_open() const;
    const std::string &path() const { return path_; }

    // A new file `name` in the folder, open for writing: a descriptor, or -1 with errno.
    // Never one that is there already, and never through a link of that name.
    int create(const std::string &name) const;
    void remove(const std::string &name) const;

  private:
    std::string path_;
    int fd_ = -1; // the folder itself, where the platform can hold one
};

} // namespace qm384::service::record
