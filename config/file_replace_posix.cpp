#include "config/file_replace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm384::config {
namespace {

// Files this large are no file of ours.
constexpr off_t largest = off_t(64) << 20;

[[noreturn]] void fail(const std::string &path, const std::string &what) {
    throw Error(path + ": " + what + "; nothing written");
}

std::string reason() {
    return std::strerror(errno);
}

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string folder_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file a link names (the link stays a link); a missing file's path with its folder resolved.
std::string resolved(const std::string &path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) != nullptr)
        return buffer;
    struct stat s;
    if (errno != ENOENT || ::lstat(path.c_str(), &s) == 0)
        fail(path, errno == ENOENT ? "a link to a missing file" : "cannot resolve: " + reason());
    const std::string name = path.substr(path.rfind('/') + 1);
    if (::realpath(folder_of(path).c_str(), buffer) == nullptr)
        fail(path, "cannot resolve its folder: " + reason());
    return std::string(buffer) + "/" + name;
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool unchanged(const struct stat &a, const struct stat &b) {
    return same_file(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::string read_all(int fd, const std::string &path) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(path, "cannot read: " + reason());
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

bool write_all(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The target opened and locked, still the file at its name once the lock is held (a
// replacement that finished while this one waited leaves a new file there).
void open_locked(const std::string &target, Missing missing, unsigned new_mode, Descriptor &file,
                 struct stat &read_as) {
    for (;;) {
        const int fd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && missing == Missing::create) {
            const int made =
                ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       static_cast<mode_t>(new_mode));
            if (made < 0 && errno != EEXIST)
                fail(target, "cannot create: " + reason());
            if (made >= 0)
                ::close(made);
            continue;
        }
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            fail(target, "you may not write it");
        if (fd < 0)
            fail(target, "cannot open: " + reason());
        file.reset(fd);
        if (::flock(fd, LOCK_EX) != 0)
            fail(target, "cannot lock: " + reason());
        struct stat at_name;
        if (::fstat(fd, &read_as) != 0)
            fail(target, "cannot look at it: " + reason());
        if (::stat(target.c_str(), &at_name) == 0 && same_file(read_as, at_name))
            return;
    }
}

// A new file of a unique name beside target, made only by us, with target's owner and mode.
std::string new_file_beside(const std::string &target, const struct stat &like, Descriptor &out) {
    std::string name = folder_of(target) + "/." + target.substr(target.rfind('/') + 1) + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        fail(target, "cannot make a new file beside it: " + reason());
    out.reset(fd);
    struct stat made;
    const bool owned =
        ::fstat(fd, &made) == 0 && made.st_uid == like.st_uid && made.st_gid == like.st_gid;
    if (!owned && ::fchown(fd, like.st_uid, like.st_gid) != 0) {
        ::unlink(name.c_str());
        fail(target, "cannot give the new file its owner and group: " + reason());
    }
    if (::fchmod(fd, like.st_mode & 07777) != 0) {
        ::unlink(name.c_str());
        fail(target, "cannot give the new file its mode: " + reason());
    }
    return name;
}

} // namespace

void replace_file(const std::string &path,
                  const std::function<std::string(const std::string &now)> &edit, Missing missing,
                  unsigned new_mode) {
    const std::string target = resolved(path);
    Descriptor file;
    struct stat before;
    open_locked(target, missing, new_mode, file, before);
    if (!S_ISREG(before.st_mode))
        fail(target, "not a regular file");
    // Root may write anything: a file without any write permission says it is not to change.
    if ((before.st_mode & 0222) == 0)
        fail(target, "the file is read-only");
    if (before.st_size > largest)
        fail(target, "larger than 64 MiB");
    const std::string text = edit(read_all(file.get(), target));

    Descriptor out;
    const std::string temporary = new_file_beside(target, before, out);
    const bool written = write_all(out.get(), text) && ::fsync(out.get()) == 0;
    const int write_error = errno;
    out.reset();
    struct stat now;
    const bool same = ::stat(target.c_str(), &now) == 0 && unchanged(before, now);
    if (!written || !same || ::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = written ? errno : write_error;
        ::unlink(temporary.c_str());
        if (!same)
            throw Error(target +
                        ": the file changed since it was read; nothing written (run it again)");
        errno = error;
        fail(target, (written ? "cannot replace it: " : "cannot write: ") + reason());
    }
    // The rename itself reaches the disk with the folder.
    const Descriptor folder(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
}

} // namespace qm384::config
