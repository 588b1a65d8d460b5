// Under Wine the simulator is a Unix program that the Windows test starts: its standard input
// is its lifeline, and its output the device line. The port is reached through the prefix's
// dosdevices link, which the simulator makes.
#include "tests/support/sim_process.h"
#include "tests/support/unix_program_win32.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>

namespace support {
namespace {

std::string make_unix_dir() {
    const std::string stem = "/tmp/qm384-test-" + std::to_string(GetCurrentProcessId()) + "-";
    for (unsigned n = 0;; ++n) {
        const std::string dir = stem + std::to_string(n);
        if (CreateDirectoryA(native_path(dir).c_str(), nullptr))
            return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("no temporary directory");
    }
}

} // namespace

// Wine's drive Z: is the Unix root.
std::string native_path(const std::string &unix_path) {
    std::string path = "Z:" + unix_path;
    for (char &c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

SimProcess::SimProcess(const std::vector<std::string> &options, std::uint8_t port) {
    const char *prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr)
        throw std::runtime_error("WINEPREFIX is not set: these tests run under Wine");
    dir = make_unix_dir();

    std::vector<std::string> args = {
        QM384_SIM_PATH, "--lifeline",
        "--link",       std::string(prefix) + "/dosdevices/com" + std::to_string(port),
        "--log",        dir + "/log",
        "--stats",      dir + "/stats"};
    args.insert(args.end(), options.begin(), options.end());
    lifeline = start_unix_program(args);
    try {
        device_path = read_line(lifeline);
    } catch (...) {
        stop();
        throw std::runtime_error("qm384-sim did not say which device it serves");
    }
}

// Ending its input ends the simulator; the end of its output says it has gone.
void SimProcess::stop() {
    if (lifeline < 0)
        return;
    end_unix_program(lifeline);
    lifeline = -1;
}

} // namespace support
