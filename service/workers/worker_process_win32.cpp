// Workers on Windows: CreateProcessW of qm384-worker.exe beside this program with two pipes. The
// worker inherits exactly its two pipe ends and stderr (a handle list), never a socket of the
// service or another worker's pipe.
#include "service/workers/worker_process.h"

#include <mutex>
#include <windows.h>

namespace qm384::service::workers {
namespace {

std::wstring widened(const std::string &text) {
    if (text.empty())
        return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// One argument as the C runtime splits a command line: quoted, with backslashes before a quote
// doubled.
void append_argument(std::wstring &line, const std::wstring &arg) {
    line += L" \"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
        } else {
            line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
        }
        if (c != L'\\')
            line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::string system_text(DWORD code) {
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out = "error " + std::to_string(code);
    if (text != nullptr) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string narrow(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), n, nullptr, nullptr);
        while (!narrow.empty() && (narrow.back() == '\n' || narrow.back() == '\r'))
            narrow.pop_back();
        out = narrow + " (" + out + ")";
        LocalFree(text);
    }
    return out;
}

void close_quietly(HANDLE &h) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    h = nullptr;
}

class Win32Worker final : public WorkerProcess {
  public:
    Win32Worker(PROCESS_INFORMATION info, HANDLE input, HANDLE output)
        : process_(info.hProcess), pid_(info.dwProcessId), input_(input), output_(output) {
        CloseHandle(info.hThread);
    }
    ~Win32Worker() override {
        close_input();
        close_quietly(output_);
        close_quietly(process_);
    }

    std::int64_t pid() const override { return pid_; }

    std::size_t read_some(char *into, std::size_t size) override {
        DWORD n = 0;
        return ReadFile(output_, into, static_cast<DWORD>(size), &n, nullptr) ? n : 0;
    }

    bool write_input(std::string_view text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        DWORD n = 0;
        return input_ != nullptr &&
               WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) &&
               n == text.size();
    }

    void close_input() override {
        std::lock_guard<std::mutex> lock(mutex_);
        close_quietly(input_);
    }

    // The process handle stays open until the destructor: it always names this worker.
    void kill() override { TerminateProcess(process_, 1); }

    std::string wait() override {
        WaitForSingleObject(process_, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code == 0 ? "" : "exit code " + std::to_string(code);
    }

  private:
    HANDLE process_;
    const DWORD pid_;
    std::mutex mutex_;
    HANDLE input_;
    HANDLE output_;
};

// An inheritable copy of a handle, for the child; nullptr when there is none.
HANDLE inheritable(HANDLE h) {
    HANDLE copy = nullptr;
    if (h == nullptr || h == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

} // namespace

// Windows does not let a running program's file be replaced: its own path stays good.
void WorkerProcess::hold_program() {}

void WorkerProcess::name_worker() {}

std::unique_ptr<WorkerProcess> WorkerProcess::start(const std::vector<std::string> &args,
                                                    std::string &error) {
    wchar_t program[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4) {
        error = "cannot find this program: " + system_text(GetLastError());
        return nullptr;
    }
    const std::wstring own(program, length);
    const std::wstring worker =
        own.substr(0, own.find_last_of(L"\\/") + 1) + widened(worker_program_name) + L".exe";
    if (worker.size() >= MAX_PATH * 4) {
        error = "the worker's path is too long";
        return nullptr;
    }
    worker.copy(program, worker.size());
    program[worker.size()] = L'\0';
    // The service's ends are not inherited; the child's are, through the list below only.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0)) {
        error = "cannot make a pipe: " + system_text(GetLastError());
        return nullptr;
    }
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
        error = "cannot make a pipe: " + system_text(GetLastError());
        close_quietly(in_read);
        close_quietly(in_write);
        return nullptr;
    }
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE err = inheritable(GetStdHandle(STD_ERROR_HANDLE));

    HANDLE handles[3] = {in_read, out_write, err};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attributes(size, '\0');
    auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    const bool listed =
        InitializeProcThreadAttributeList(list, 1, 0, &size) &&
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                  (err != nullptr ? 3 : 2) * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in_read;
    startup.StartupInfo.hStdOutput = out_write;
    startup.StartupInfo.hStdError = err;
    startup.lpAttributeList = listed ? list : nullptr;

    std::wstring line;
    append_argument(line, program);
    line.erase(0, 1);
    for (const std::string &a : args)
        append_argument(line, widened(a));
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(program, line.data(), nullptr, nullptr, TRUE,
                                        (listed ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
                                        nullptr, &startup.StartupInfo, &info);
    const DWORD why = GetLastError();
    if (listed)
        DeleteProcThreadAttributeList(list);
    close_quietly(in_read);
    close_quietly(out_write);
    close_quietly(err);
    if (!started) {
        error = "cannot start " + std::string(worker_program_name) + ": " + system_text(why);
        close_quietly(in_write);
        close_quietly(out_read);
        return nullptr;
    }
    return std::make_unique<Win32Worker>(info, in_write, out_read);
}

} // namespace qm384::service::workers
