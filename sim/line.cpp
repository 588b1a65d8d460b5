#include "sim/line.h"

#include "sim/wakeups.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qm384::sim {
namespace {

constexpr std::int64_t ms = 1000000;
// An open that had read the link before it moved is through long before this.
constexpr std::int64_t takeover_ns = 100 * ms;

// Points path at target, replacing a symlink that is there (never any other file).
bool make_link(const std::string &path, const std::string &target, std::string &error) {
    struct stat s;
    if (lstat(path.c_str(), &s) == 0 && !S_ISLNK(s.st_mode)) {
        error = path + " exists and is not a symbolic link";
        return false;
    }
    const std::string temporary = path + ".qm384-sim." + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot link " + path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Removes the link if it still points at target.
void remove_link(const std::string &path, const std::string &target) {
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    if (n >= 0 && std::string(buffer, static_cast<std::size_t>(n)) == target)
        unlink(path.c_str());
}

bool same_line(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

} // namespace

Line::~Line() {
    if (current_ && !link_.empty())
        remove_link(link_, current_->path());
    if (!own_dir_.empty())
        rmdir(own_dir_.c_str());
}

bool Line::open(const std::string &link, std::string &error) {
    link_ = link;
    if (link_.empty()) {
        char dir[] = "/tmp/qm384-sim-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            error = std::string("mkdtemp: ") + std::strerror(errno);
            return false;
        }
        own_dir_ = dir;
        link_ = own_dir_ + "/port";
    }
    current_ = std::make_unique<Pty>();
    return current_->open(nullptr, error) && make_link(link_, current_->path(), error);
}

int Line::master() const {
    for (const Replaced &r : replaced_)
        if (r.taken)
            return r.pty->master();
    return current_->master();
}

bool Line::renew(std::string &error) {
    if (master() != current_->master())
        return true; // a replaced one, which tidy closes
    termios settings{};
    const bool carried = current_->line(settings);
    auto fresh = std::make_unique<Pty>();
    if (!fresh->open(carried ? &settings : nullptr, error) ||
        !make_link(link_, fresh->path(), error))
        return false;
    replaced_.push_back({std::move(current_), monotonic_ns() + takeover_ns, false, settings});
    current_ = std::move(fresh);
    return true;
}

std::int64_t Line::tidy() {
    const std::int64_t now = monotonic_ns();
    Replaced *reached = nullptr;
    for (Replaced &r : replaced_) {
        if (!r.taken && !r.pty->left()) {
            r.taken = true;
            reached = &r;
        }
        // A host that reached a replaced terminal set its line after the
        // settings were carried over, perhaps between two looks: what it left
        // there goes on, as a device keeps one set of settings.
        termios settings{};
        if (r.pty->line(settings) && !same_line(settings, r.carried)) {
            current_->set_line(settings);
            r.carried = settings;
        }
    }
    // A host opened the terminal through the link just before it moved, and
    // none has the fresh one: the link goes back, as a device is one node
    // whoever opens it, so that the next opener meets what that host holds.
    std::string error;
    if (reached != nullptr && !current_->held() && make_link(link_, reached->pty->path(), error)) {
        current_ = std::move(reached->pty);
        replaced_.erase(replaced_.begin() + (reached - replaced_.data()));
    }
    replaced_.erase(std::remove_if(replaced_.begin(), replaced_.end(),
                                   [&](const Replaced &r) {
                                       return r.pty->left() && (r.taken || now >= r.until_ns);
                                   }),
                    replaced_.end());
    const bool waiting =
        std::any_of(replaced_.begin(), replaced_.end(), [](const Replaced &r) { return !r.taken; });
    return waiting ? now + ms : -1;
}

void Line::hang_up() {
    replaced_.clear();
    if (current_)
        current_->hang_up();
}

} // namespace qm384::sim
