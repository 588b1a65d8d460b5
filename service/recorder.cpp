#include "recorder.h"

#include "record_name.h"
#include "sample_format.h"

#include <cerrno>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qm384::serve {
namespace {

#ifndef O_BINARY
constexpr int O_BINARY = 0;
#endif
#ifndef O_CLOEXEC
constexpr int O_CLOEXEC = 0;
#endif

// Creates the file, failing when anything (a file, a link) is already there.
std::FILE *create_new(const std::string &path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    std::FILE *file = ::fdopen(fd, "wb");
    if (!file)
        ::close(fd);
    return file;
}

} // namespace

Recorder::Recorder(std::string directory, cli::AcquisitionOptions options)
    : directory_(std::move(directory)), options_(std::move(options)) {}

Recorder::~Recorder() {
    stop();
}

RecordStart Recorder::start(const std::string &name) {
    if (!plain_record_name(name))
        return RecordStart::bad_name;
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_)
        return RecordStart::busy;
    file_ = create_new(directory_ + "/" + name);
    if (!file_)
        return errno == EEXIST ? RecordStart::exists : RecordStart::cannot_open;
    name_ = name;
    const std::string header = cli::csv_header(options_);
    std::fwrite(header.data(), 1, header.size(), file_);
    std::fflush(file_);
    return RecordStart::started;
}

std::string Recorder::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_)
        return {};
    std::fclose(file_);
    file_ = nullptr;
    return std::move(name_);
}

void Recorder::write(const cli::Sample &sample) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_)
        return;
    row_.clear();
    cli::append_csv_row(row_, sample, options_);
    std::fwrite(row_.data(), 1, row_.size(), file_);
    std::fflush(file_);
}

} // namespace qm384::serve
