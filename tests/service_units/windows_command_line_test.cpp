// An alarm's argv, quoted into one command line and split again by the system
// (CommandLineToArgvW, the C runtime's rules): every argument comes back as it was.
#include "service/alarms/windows_command_line.h"

#include <gtest/gtest.h>

// shellapi.h needs windows.h before it.
#include <windows.h>

#include <shellapi.h>

namespace qm384::service::alarms {
namespace {

std::vector<std::string> split_again(const std::string &line) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(), n);
    int count = 0;
    LPWSTR *args = ::CommandLineToArgvW(wide.c_str(), &count);
    std::vector<std::string> out;
    for (int k = 0; k < count; ++k) {
        const int m = ::WideCharToMultiByte(CP_UTF8, 0, args[k], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(m), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, args[k], -1, text.data(), m, nullptr, nullptr);
        text.pop_back(); // the terminating zero
        out.push_back(text);
    }
    ::LocalFree(args);
    return out;
}

TEST(WindowsCommandLine, EveryArgumentComesBackAsItWas) {
    const std::vector<std::vector<std::string>> cases = {
        {"C:\\bin\\page-me.exe", "supply-low", "raised", "11.4"},
        {"C:\\Program Files\\page\\page.exe", "a b", "", "tab\there"},
        {"p.exe", "say \"hi\"", "\"", "end\\", "two\\\\", "mid\\dle", "slash\\\"quote"},
        {"p.exe", "trailing space ", "\\\\server\\share\\", "{value} {unit}", "100%",
         "a&b|c<d>e^f"},
    };
    for (const auto &argv : cases)
        EXPECT_EQ(split_again(windows_command_line(argv)), argv) << windows_command_line(argv);
}

} // namespace
} // namespace qm384::service::alarms
