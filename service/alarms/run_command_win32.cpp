#include "service/alarms/run_command.h"

#include "service/alarms/output_lines.h"
#include "service/alarms/windows_command_line.h"

#include <thread>
#include <windows.h>

namespace qm384::service::alarms {
namespace {

std::wstring wide(const std::string &text) {
    if (text.empty())
        return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string last_error_text() {
    return "error " + std::to_string(::GetLastError());
}

} // namespace

std::string run_command(const std::vector<std::string> &argv, std::chrono::milliseconds limit,
                        const std::function<void(const std::string &)> &line) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0))
        return "cannot make a pipe: " + last_error_text();
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = null_in;
    start.hStdOutput = write_end;
    start.hStdError = write_end;
    PROCESS_INFORMATION process{};
    std::wstring command = wide(windows_command_line(argv));
    const std::wstring program = wide(argv[0]);
    const BOOL started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW, nullptr, nullptr, &start, &process);
    const std::string start_error = started ? "" : last_error_text();
    ::CloseHandle(write_end);
    if (null_in != INVALID_HANDLE_VALUE)
        ::CloseHandle(null_in);
    if (!started) {
        ::CloseHandle(read_end);
        return "cannot start " + argv[0] + ": " + start_error;
    }
    ::CloseHandle(process.hThread);
    // The output is read beside the wait, so a chatty command never blocks on a full pipe.
    std::thread reader([read_end, &line] {
        OutputLines lines(line);
        char buffer[1024];
        DWORD got = 0;
        while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
            lines.take(buffer, got);
        lines.end();
    });
    const bool killed =
        ::WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit.count())) == WAIT_TIMEOUT;
    if (killed) {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    reader.join();
    ::CloseHandle(read_end);
    if (killed)
        return "killed after " + std::to_string(limit.count() / 1000) + " s";
    return code == 0 ? "" : "exit status " + std::to_string(code);
}

} // namespace qm384::service::alarms
