// Under Wine the simulator is a Unix program that the Windows test starts.
// Wine gives no process to wait on, and hands a pipe to a Unix child as
// nothing at all, but it passes a socket on as a real descriptor: one
// loopback socket is the simulator's stdin (its lifeline) and its stdout (the
// device line, then its end when the simulator has gone). The port is reached
// through the prefix's dosdevices link, which the simulator makes.
#include "sim_process.h"

#include <winsock2.h>

#include <windows.h>

#include <cstdlib>
#include <stdexcept>

namespace support {
namespace {

// Only to catch a hang: the simulator answers at once.
constexpr long hang_bound_s = 10;

void check(bool ok, const char *what) {
    if (!ok)
        throw std::runtime_error(what);
}

std::string make_unix_dir() {
    const std::string stem = "/tmp/qm384-test-" + std::to_string(GetCurrentProcessId()) + "-";
    for (unsigned n = 0;; ++n) {
        const std::string dir = stem + std::to_string(n);
        if (CreateDirectoryA(native_path(dir).c_str(), nullptr))
            return dir;
        check(GetLastError() == ERROR_ALREADY_EXISTS, "no temporary directory");
    }
}

void connected_sockets(SOCKET &mine, SOCKET &theirs) {
    WSADATA wsa;
    check(WSAStartup(MAKEWORD(2, 2), &wsa) == 0, "no Winsock");
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    sockaddr *any = reinterpret_cast<sockaddr *>(&address);
    check(listener != INVALID_SOCKET && bind(listener, any, size) == 0 &&
              listen(listener, 1) == 0 && getsockname(listener, any, &size) == 0,
          "no loopback socket");
    mine = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const bool connected = mine != INVALID_SOCKET && connect(mine, any, size) == 0;
    theirs = connected ? accept(listener, nullptr, nullptr) : INVALID_SOCKET;
    closesocket(listener);
    check(theirs != INVALID_SOCKET, "no connected loopback sockets");
}

bool readable(SOCKET s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval bound = {hang_bound_s, 0};
    return select(0, &set, nullptr, nullptr, &bound) == 1;
}

std::string read_line(SOCKET s) {
    std::string line;
    char c;
    while (readable(s) && recv(s, &c, 1, 0) == 1) {
        if (c == '\n')
            return line;
        line += c;
    }
    throw std::runtime_error("qm384-sim did not say which device it serves");
}

std::string command_line(const std::vector<std::string> &args) {
    std::string line;
    for (const std::string &a : args)
        line += (line.empty() ? "\"" : " \"") + a + "\"";
    return line;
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
    check(prefix != nullptr, "WINEPREFIX is not set: these tests run under Wine");
    dir = make_unix_dir();

    std::vector<std::string> args = {
        QM384_SIM_PATH, "--lifeline",
        "--link",       std::string(prefix) + "/dosdevices/com" + std::to_string(port),
        "--log",        dir + "/log",
        "--stats",      dir + "/stats"};
    args.insert(args.end(), options.begin(), options.end());
    std::string command = command_line(args);

    SOCKET mine, theirs;
    connected_sockets(mine, theirs);
    lifeline = static_cast<int>(mine);
    HANDLE child_end = reinterpret_cast<HANDLE>(theirs);
    SetHandleInformation(child_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_end;
    startup.hStdOutput = child_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    const bool started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    closesocket(theirs);
    if (!started) {
        stop();
        throw std::runtime_error("cannot start qm384-sim");
    }
    for (HANDLE h : {process.hProcess, process.hThread}) {
        if (h != nullptr)
            CloseHandle(h);
    }
    try {
        device_path = read_line(mine);
    } catch (...) {
        stop();
        throw;
    }
}

// Ending its input ends the simulator; the end of its output says it has gone.
void SimProcess::stop() {
    if (lifeline < 0)
        return;
    const SOCKET s = static_cast<SOCKET>(lifeline);
    shutdown(s, SD_SEND);
    char c;
    while (readable(s) && recv(s, &c, 1, 0) == 1) {
    }
    closesocket(s);
    lifeline = -1;
}

} // namespace support
