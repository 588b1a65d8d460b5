// The runtime file outside Windows: in $RUNTIME_DIRECTORY (systemd's), else
// $XDG_RUNTIME_DIR/qm384, else /run/qm384 for root; kept to its owner by its mode.
#include "attach/runtime_file.h"

#include "attach/service_facts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm384::attach {
namespace {

constexpr char system_folder[] = "/run/qm384";
constexpr char service_user[] = "qm384";
constexpr char service_group[] = "dialout";

std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

// systemd gives one folder per RuntimeDirectory= entry, joined by ':'; ours is the first.
std::string systemd_folder() {
    const std::string given = environment("RUNTIME_DIRECTORY");
    return given.substr(0, given.find(':'));
}

std::string user_folder() {
    const std::string xdg = environment("XDG_RUNTIME_DIR");
    if (!xdg.empty())
        return xdg + "/qm384";
    return geteuid() == 0 ? system_folder : "";
}

std::string file_in(const std::string &folder) {
    return folder + "/" + runtime_file_name;
}

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0 || text.size() > (1u << 20))
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// The file's text, following no link; nothing when it is not there (or not a file).
std::optional<std::string> read_file(const std::string &path, struct stat *info = nullptr) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat s;
    std::optional<std::string> text;
    if (fstat(fd, &s) == 0 && S_ISREG(s.st_mode))
        text = read_all(fd);
    close(fd);
    if (info != nullptr)
        *info = s;
    return text;
}

std::int64_t pid_in(const std::string &path) {
    const std::optional<std::string> text = read_file(path);
    const std::optional<RuntimeInfo> info = text ? parse_runtime_json(*text) : std::nullopt;
    return info ? info->pid : 0;
}

// Whether the file's pid is the serve that wrote it (see service_trust.h), not just alive.
bool believed_file(const RuntimeInfo &info, const struct stat &file) {
    return attach::believed(attach::service_facts(info.pid, info.url, std::to_string(file.st_uid)));
}

// Made for this user alone, or taken as it is when it is this user's and only this user's.
std::string own_folder(const std::string &folder) {
    if (mkdir(folder.c_str(), 0700) == 0)
        return "";
    struct stat s;
    if (errno != EEXIST || lstat(folder.c_str(), &s) != 0)
        return "cannot make " + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(s.st_mode) || s.st_uid != geteuid())
        return folder + " is not a folder of this user's";
    if ((s.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return "cannot keep " + folder + " to this user: " + std::strerror(errno);
    return "";
}

std::string user_name(uid_t uid) {
    const passwd *p = getpwuid(uid);
    return p != nullptr ? p->pw_name : std::to_string(uid);
}

bool trusted_owner(uid_t owner, bool system) {
    if (owner == geteuid() || owner == 0)
        return true;
    const passwd *p = system ? getpwnam(service_user) : nullptr;
    return p != nullptr && p->pw_uid == owner;
}

// Why a folder or file may not be trusted; "" when it may.
std::string distrust(const std::string &path, const struct stat &s, bool system) {
    if (!trusted_owner(s.st_uid, system))
        return path + " belongs to " + user_name(s.st_uid) + ", not to you or root";
    if ((s.st_mode & 022) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(s.st_mode & 07777));
        return path + " may be changed by others (mode " + mode + ")";
    }
    return "";
}

} // namespace

std::uint64_t device_id_of(const std::string &device) {
    struct stat s;
    if (device.empty() || stat(device.c_str(), &s) != 0 || !S_ISCHR(s.st_mode))
        return 0;
    return static_cast<std::uint64_t>(s.st_rdev);
}

RuntimeFile::RuntimeFile(RuntimeInfo info, bool) {
    const std::string systemd = systemd_folder();
    const std::string folder = systemd.empty() ? user_folder() : systemd;
    if (folder.empty()) {
        note_ = "XDG_RUNTIME_DIR is not set: read, log and watch cannot find this serve, "
                "so they do not read through it (attach is off)";
        return;
    }
    if (systemd.empty()) {
        note_ = own_folder(folder);
        if (!note_.empty()) {
            note_ += " (attach is off)";
            return;
        }
    }
    info.pid = getpid();
    const std::string path = file_in(folder);
    // A name of its own (made exclusively, mode 0600), never one found there.
    std::string temporary = folder + "/." + runtime_file_name + ".XXXXXX";
    // The system service's file is for the group that may use the converters too.
    const bool shared = !systemd.empty() && folder == system_folder;
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        note_ = "cannot write " + temporary + ": " + std::strerror(errno) + " (attach is off)";
        return;
    }
    if (shared) {
        const group *g = getgrnam(service_group);
        if (g != nullptr && fchown(fd, static_cast<uid_t>(-1), g->gr_gid) == 0)
            fchmod(fd, 0640);
    }
    const std::string text = runtime_json(info);
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) {
        note_ = "cannot write " + temporary + " (attach is off)";
        unlink(temporary.c_str());
        return;
    }
    // Taken only when no live serve has it: link() does not replace what is there.
    if (link(temporary.c_str(), path.c_str()) == 0) {
        unlink(temporary.c_str());
        path_ = path;
        return;
    }
    struct stat other_file;
    const std::optional<std::string> other_text = read_file(path, &other_file);
    const std::optional<RuntimeInfo> other =
        other_text ? parse_runtime_json(*other_text) : std::nullopt;
    if (other && other->pid != info.pid && believed_file(*other, other_file)) {
        unlink(temporary.c_str());
        refusal_ = "qm384 serve (pid " + std::to_string(other->pid) +
                   ") is running for this user already (" + path +
                   "); stop it first, or let it serve this converter too";
        return;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        note_ = "cannot write " + path + ": " + std::strerror(errno) + " (attach is off)";
        unlink(temporary.c_str());
        return;
    }
    path_ = path;
}

RuntimeFile::~RuntimeFile() {
    // Only while it is still this process's.
    if (!path_.empty() && pid_in(path_) == getpid())
        unlink(path_.c_str());
}

std::vector<FoundService> running_services(std::vector<std::string> &distrusted) {
    std::vector<std::string> folders;
    for (const std::string &f : {systemd_folder(), user_folder(), std::string(system_folder)}) {
        if (!f.empty() && std::find(folders.begin(), folders.end(), f) == folders.end())
            folders.push_back(f);
    }
    std::vector<FoundService> found;
    for (const std::string &folder : folders) {
        const bool system = folder == system_folder;
        const std::string path = file_in(folder);
        struct stat folder_info, file_info;
        if (lstat(folder.c_str(), &folder_info) != 0)
            continue;
        const std::optional<std::string> text = read_file(path, &file_info);
        if (!text)
            continue;
        std::string why = S_ISDIR(folder_info.st_mode) ? distrust(folder, folder_info, system)
                                                       : folder + " is not a folder";
        if (why.empty())
            why = distrust(path, file_info, system);
        const std::optional<RuntimeInfo> info =
            why.empty() ? parse_runtime_json(*text) : std::nullopt;
        if (why.empty() && !info)
            why = path + " is not a runtime file of qm384 serve";
        if (!why.empty()) {
            distrusted.push_back(why);
            continue;
        }
        if (!believed_file(*info, file_info)) {
            unlink(path.c_str());
            continue;
        }
        found.push_back({*info, path});
    }
    return found;
}

} // namespace qm384::attach
