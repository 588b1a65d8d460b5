// The file by which a running qm384 serve tells the tool where it is, so that `read`, `log` and
// `watch` read a converter it holds through it instead of failing "busy": qm384-serve.json in
// the runtime folder ($RUNTIME_DIRECTORY, else $XDG_RUNTIME_DIR/qm384, else /run/qm384 for root;
// Windows %LOCALAPPDATA%\qm384, or %ProgramData%\qm384 for the Windows service).
//
// {"pid":1234,"url":"http://127.0.0.1:8384/","token":"","certificate":"...",
//  "converters":[{"name":"com3","port":"3","device":"/dev/ttyUSB0","rdev":48128,"stable":"...",
//                 "interval_s":0.1,"timeout_ms":1000}]}
// ("com":3 in place of "rdev" on Windows; "certificate" only when serving HTTPS.)
//
// The writer keeps it to its owner (0600; 0640 with group dialout for the system service) and
// writes it whole beside the name, then renames it. The reader trusts a file only when it and
// its folder belong to the reader, root or the service user, and neither is writable by others.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm384::attach {

inline constexpr char runtime_file_name[] = "qm384-serve.json";

struct RuntimeConverter {
    std::string name;
    std::string port;   // as the user gave it
    std::string device; // what it names
    std::string stable; // /dev/serial/by-id/... or ""
    // What tells devices apart: st_rdev (POSIX), the COM number (Windows); 0 when unknown.
    std::uint64_t device_id = 0;
    std::chrono::nanoseconds interval{0};
    std::uint32_t timeout_ms = 0;
};

struct RuntimeInfo {
    std::int64_t pid = 0;
    std::string url;
    std::string token;       // "" when the service asks for none
    std::string certificate; // PEM, when it serves HTTPS
    std::vector<RuntimeConverter> converters;
};

// The device id of a device as the platform tells devices apart; 0 when it is not there.
std::uint64_t device_id_of(const std::string &device);

// The file's text, and back; nothing for a text that is not such a file.
std::string runtime_json(const RuntimeInfo &info);
std::optional<RuntimeInfo> parse_runtime_json(const std::string &text);

// The file of this serve, written at construction and removed at destruction (a clean exit).
class RuntimeFile {
  public:
    // pid is this process's. system_service: run as the system's service (Windows: the
    // Windows service; POSIX looks at $RUNTIME_DIRECTORY itself).
    RuntimeFile(RuntimeInfo info, bool system_service);
    ~RuntimeFile();
    RuntimeFile(const RuntimeFile &) = delete;
    RuntimeFile &operator=(const RuntimeFile &) = delete;

    // Another live serve of this user has its file there: why this one may not start.
    const std::string &refusal() const { return refusal_; }
    // Not written, serve goes on without: why (attach is off).
    const std::string &note() const { return note_; }
    const std::string &path() const { return path_; } // "" when not written

  private:
    std::string path_;
    std::string refusal_;
    std::string note_;
};

// A running service's file as a client finds it.
struct FoundService {
    RuntimeInfo info;
    std::string path;
};

// The trusted files of live services, the user's own folder first, then the system service's.
// A file that is not trusted is left out with a line saying why in `distrusted`; one whose
// process is gone is left out and removed when this user may.
std::vector<FoundService> running_services(std::vector<std::string> &distrusted);

} // namespace qm384::attach
