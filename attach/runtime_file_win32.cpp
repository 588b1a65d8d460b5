// The runtime file on Windows: in %LOCALAPPDATA%\qm384, or %ProgramData%\qm384 for the Windows
// service; kept to its owner by an access list that names only the owner.
#include "attach/runtime_file.h"

#include "attach/process_user_win32.h"
#include "attach/service_facts.h"
#include "config/file_beside_win32.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qm384::attach {
namespace {

std::string folder_of(bool system_service) {
    const char *base = std::getenv(system_service ? "ProgramData" : "LOCALAPPDATA");
    return base != nullptr && *base != 0 ? std::string(base) + "\\qm384" : "";
}

std::string file_in(const std::string &folder) {
    return folder + "\\" + runtime_file_name;
}

std::optional<std::string> read_file(const std::string &path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (text.size() < (1u << 20) && ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    CloseHandle(file);
    return text;
}

std::int64_t pid_in(const std::string &path) {
    const std::optional<std::string> text = read_file(path);
    const std::optional<RuntimeInfo> info = text ? parse_runtime_json(*text) : std::nullopt;
    return info ? info->pid : 0;
}

// The file's owner as a string SID; "" when it cannot be told.
std::string owner_sid(const std::string &path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return "";
    LPSTR text = nullptr;
    std::string sid;
    if (ConvertSidToStringSidA(owner, &text)) {
        sid = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return sid;
}

// Whether the file belongs to this user, the system or the administrators.
bool trusted_owner(const std::string &sid) {
    return !sid.empty() &&
           (sid == "S-1-5-18" || sid == "S-1-5-32-544" || sid == user_of(GetCurrentProcess()));
}

// Whether the file's pid is the serve that wrote it (see service_trust.h), not just alive.
bool believed_file(const RuntimeInfo &info, const std::string &owner) {
    return believed(service_facts(info.pid, info.url, owner));
}

} // namespace

std::uint64_t device_id_of(const std::string &device) {
    std::string name = device;
    if (name.rfind("\\\\.\\", 0) == 0)
        name = name.substr(4);
    if (name.size() < 4 || name.size() > 6 ||
        std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M' ||
        name.find_first_not_of("0123456789", 3) != std::string::npos)
        return 0;
    return std::stoull(name.substr(3));
}

RuntimeFile::RuntimeFile(RuntimeInfo info, bool system_service) {
    const std::string folder = folder_of(system_service);
    if (folder.empty()) {
        note_ = std::string(system_service ? "ProgramData" : "LOCALAPPDATA") +
                " is not set: read, log and watch cannot find this serve (attach is off)";
        return;
    }
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        note_ = "cannot make " + folder + " (attach is off)";
        return;
    }
    info.pid = static_cast<std::int64_t>(GetCurrentProcessId());
    const std::string path = file_in(folder);
    const std::optional<std::string> other_text = read_file(path);
    const std::optional<RuntimeInfo> other =
        other_text ? parse_runtime_json(*other_text) : std::nullopt;
    if (other && other->pid != info.pid && believed_file(*other, owner_sid(path))) {
        refusal_ = "qm384 serve (pid " + std::to_string(other->pid) +
                   ") is running for this user already (" + path +
                   "); stop it first, or let it serve this converter too";
        return;
    }
    // Only the owner may open it: its access list names nobody else and inherits nothing. The
    // owner is named too: an administrator's files would else belong to the administrators,
    // not to the user that the serve's token names.
    const std::string sid = user_of(GetCurrentProcess());
    const std::string sddl = "O:" + sid + "D:P(A;;FA;;;" + sid + ")";
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
            sddl.c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr)) {
        note_ = "cannot keep " + path + " to this user (attach is off)";
        return;
    }
    // A new file, never one that is there: that would keep its own access list, not this one.
    std::string temporary;
    HANDLE file = config::create_beside(path, &attributes, temporary);
    LocalFree(attributes.lpSecurityDescriptor);
    if (file == INVALID_HANDLE_VALUE) {
        note_ = "cannot write a new file beside " + path + " (attach is off)";
        return;
    }
    const std::string text = runtime_json(info);
    DWORD written = 0;
    const bool whole =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    CloseHandle(file);
    if (!whole || !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(temporary.c_str());
        note_ = "cannot write " + path + " (attach is off)";
        return;
    }
    path_ = path;
}

RuntimeFile::~RuntimeFile() {
    if (!path_.empty() && pid_in(path_) == static_cast<std::int64_t>(GetCurrentProcessId()))
        DeleteFileA(path_.c_str());
}

std::vector<FoundService> running_services(std::vector<std::string> &distrusted) {
    std::vector<std::string> folders;
    for (const bool system : {false, true}) {
        const std::string f = folder_of(system);
        if (!f.empty() && std::find(folders.begin(), folders.end(), f) == folders.end())
            folders.push_back(f);
    }
    std::vector<FoundService> found;
    for (const std::string &folder : folders) {
        const std::string path = file_in(folder);
        const std::optional<std::string> text = read_file(path);
        if (!text)
            continue;
        const std::string owner = owner_sid(path);
        if (!trusted_owner(owner)) {
            distrusted.push_back(path + " belongs to another user");
            continue;
        }
        const std::optional<RuntimeInfo> info = parse_runtime_json(*text);
        if (!info) {
            distrusted.push_back(path + " is not a runtime file of qm384 serve");
            continue;
        }
        if (!believed_file(*info, owner)) {
            DeleteFileA(path.c_str());
            continue;
        }
        found.push_back({*info, path});
    }
    return found;
}

} // namespace qm384::attach
