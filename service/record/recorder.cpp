#include "service/record/recorder.h"

#include "acquisition/sample_format.h"
#include "service/record/record_name.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qm384::service::record {

Recorder::Recorder(const RecordFolder &folder, acquisition::AcquisitionOptions options, Feed &feed,
                   std::ostream &report)
    : folder_(folder), options_(std::move(options)), feed_(feed), report_(report) {}

Recorder::~Recorder() {
    stop();
}

RecordStart Recorder::start(const std::string &name, acquisition::Clock::time_point from) {
    if (!plain_record_name(name))
        return RecordStart::bad_name;
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0)
        return RecordStart::busy;
    fd_ = folder_.create(name);
    if (fd_ < 0)
        return errno == EEXIST ? RecordStart::exists : RecordStart::cannot_open;
    state_.file = name;
    length_ = 0;
    from_ = from;
    if (!append(acquisition::csv_header(options_))) {
        fail("write");
        folder_.remove(name); // empty: the name stays free for another try
        return RecordStart::cannot_write;
    }
    state_.error.clear();
    publish();
    return RecordStart::started;
}

void Recorder::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        return;
    // Every row went out whole with its own write, so only the close is left to fail.
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0)
        return fail("close");
    state_.file.clear();
    publish();
}

void Recorder::discard() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    folder_.remove(state_.file);
    state_.file.clear();
    publish();
}

void Recorder::write(const acquisition::Sample &sample) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0 || sample.steady < from_)
        return;
    row_.clear();
    acquisition::append_csv_row(row_, sample, options_);
    if (!append(row_))
        fail("write");
}

// All of text or nothing: a write that stops part way is cut back off the file.
bool Recorder::append(const std::string &text) {
    const char *rest = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const auto n = ::write(fd_, rest, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            // Where even the cut fails, the write's reason is still the one to tell.
            [[maybe_unused]] const int cut = ::ftruncate(fd_, length_);
            errno = error;
            return false;
        }
        rest += n;
        left -= static_cast<std::size_t>(n);
    }
    length_ += static_cast<std::int64_t>(text.size());
    return true;
}

// Stops the recording with errno's reason, which the status and `report` show.
void Recorder::fail(const char *doing) {
    const int error = errno;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    state_.error = std::string("cannot ") + doing + " " + folder_.path() + "/" + state_.file +
                   ": " + std::strerror(error) + "; the recording stopped";
    ++state_.errors;
    state_.file.clear();
    report_ << "qm384: " << state_.error << std::endl;
    publish();
}

void Recorder::publish() {
    feed_.set_record(state_);
}

} // namespace qm384::service::record
