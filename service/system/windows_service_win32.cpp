// The service's side of the service control manager: the dispatcher on the main thread,
// serve's run on the thread the manager starts for the service, the control handler on
// the dispatcher's.
#include "service/system/windows_service.h"

#include "acquisition/stop_signal.h"

#include <windows.h>

#include <shlobj.h>

#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <system_error>

namespace qm384::service::system {
namespace {

// A start until the listener is up: the port is not waited for before it.
constexpr DWORD start_hint_ms = 10000;
// What is left once the readings have ended: the listener, the recording, the log.
constexpr DWORD close_hint_ms = 5000;

struct Service {
    std::string name;
    std::wstring wide_name;
    const std::function<int()> *body = nullptr;
    SERVICE_STATUS_HANDLE handle = nullptr;
    std::mutex mutex; // the handler's thread and serve's report alike
    SERVICE_STATUS status{};
    DWORD stop_hint_ms = start_hint_ms;
    int exit_status = 0;
};

Service *current = nullptr;

// Under the lock. A pending state counts its checkpoints; RUNNING alone takes controls.
void set_state(Service &s, DWORD state, DWORD wait_hint_ms) {
    SERVICE_STATUS &st = s.status;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    st.dwCheckPoint = pending && st.dwCurrentState == state ? st.dwCheckPoint + 1 : pending;
    st.dwCurrentState = state;
    st.dwWaitHint = pending ? wait_hint_ms : 0;
    st.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    SetServiceStatus(s.handle, &st);
}

DWORD WINAPI on_control(DWORD control, DWORD, void *, void *) {
    Service &s = *current;
    const std::lock_guard<std::mutex> lock(s.mutex);
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        if (s.status.dwCurrentState == SERVICE_RUNNING)
            set_state(s, SERVICE_STOP_PENDING, s.stop_hint_ms);
        acquisition::stop_on_signals().store(true);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        SetServiceStatus(s.handle, &s.status);
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// %ProgramData%\qm384, made when missing; empty when there is no such folder. The
// service works there: the log, the default record folder, relative paths.
std::wstring service_folder() {
    wchar_t *data = nullptr;
    std::wstring folder;
    if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &data) == S_OK)
        folder = std::wstring(data) + L"\\qm384";
    CoTaskMemFree(data);
    if (!folder.empty() && !CreateDirectoryW(folder.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        folder.clear();
    return folder;
}

// A service has no console: std::cout and std::cerr both append to the log. Nothing is
// held back, and each write is one append of the system's, so threads share it safely.
class LogFile : public std::streambuf {
  public:
    explicit LogFile(const std::wstring &folder)
        : file(folder.empty()
                   ? INVALID_HANDLE_VALUE
                   : CreateFileW((folder + L"\\qm384-serve.log").c_str(), FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~LogFile() override {
        if (is_open())
            CloseHandle(file);
    }
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;
    bool is_open() const { return file != INVALID_HANDLE_VALUE; }

  protected:
    std::streamsize xsputn(const char *text, std::streamsize n) override {
        DWORD written = 0;
        return WriteFile(file, text, static_cast<DWORD>(n), &written, nullptr) ? written : 0;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char one = traits_type::to_char_type(c);
        return xsputn(&one, 1) == 1 ? c : traits_type::eof();
    }

  private:
    HANDLE file;
};

// The program's output goes to the log while it lives.
class OutputTo {
  public:
    explicit OutputTo(std::streambuf *log) : out(std::cout.rdbuf(log)), err(std::cerr.rdbuf(log)) {}
    ~OutputTo() {
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
    }
    OutputTo(const OutputTo &) = delete;
    OutputTo &operator=(const OutputTo &) = delete;

  private:
    std::streambuf *out;
    std::streambuf *err;
};

// "2026-12-20T21:04:05Z": each run's lines in the log start after one of these.
std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    return text;
}

void WINAPI service_main(DWORD, wchar_t **) {
    Service &s = *current;
    s.handle = RegisterServiceCtrlHandlerExW(s.wide_name.c_str(), on_control, nullptr);
    if (!s.handle) {
        s.exit_status = 1;
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        set_state(s, SERVICE_START_PENDING, start_hint_ms);
    }
    const std::wstring folder = service_folder();
    const bool there = !folder.empty() && SetCurrentDirectoryW(folder.c_str());
    LogFile log(there ? folder : L"");
    std::optional<OutputTo> output;
    if (log.is_open())
        output.emplace(&log);
    std::cerr << utc_now() << " qm384 serve: the service " << s.name << " starts" << std::endl;
    s.exit_status = (*s.body)();
    std::cerr << utc_now() << " qm384 serve: the service " << s.name << " stops, exit status "
              << s.exit_status << std::endl;
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.status.dwWin32ExitCode = s.exit_status == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    s.status.dwServiceSpecificExitCode = static_cast<DWORD>(s.exit_status);
    set_state(s, SERVICE_STOPPED, 0);
}

} // namespace

int run_as_service(const std::string &name, const std::function<int()> &body) {
    Service s;
    s.name = name;
    s.wide_name = std::filesystem::path(name).wstring(); // from the ANSI code page, as argv is
    s.body = &body;
    current = &s;
    SERVICE_TABLE_ENTRYW table[] = {{s.wide_name.data(), service_main}, {nullptr, nullptr}};
    const bool dispatched = StartServiceCtrlDispatcherW(table) != 0;
    const DWORD error = GetLastError();
    current = nullptr;
    if (dispatched)
        return s.exit_status;
    if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
        std::cerr << "qm384: --service is for the service control manager, which starts "
                     "qm384 so: install the service with qm384 service install, then sc start "
                  << name << "; or run qm384 serve without --service" << std::endl;
        return 2;
    }
    std::cerr << "qm384: cannot run as the service " << name << ": "
              << std::system_category().message(static_cast<int>(error)) << std::endl;
    return 1;
}

bool running_as_service() {
    return current != nullptr && current->handle != nullptr;
}

void report_service_running(std::chrono::milliseconds stop_bound) {
    if (!running_as_service())
        return;
    Service &s = *current;
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.stop_hint_ms = static_cast<DWORD>(stop_bound.count());
    set_state(s, SERVICE_RUNNING, 0);
}

void report_service_stopping() {
    if (!running_as_service())
        return;
    Service &s = *current;
    const std::lock_guard<std::mutex> lock(s.mutex);
    set_state(s, SERVICE_STOP_PENDING, close_hint_ms);
}

} // namespace qm384::service::system
