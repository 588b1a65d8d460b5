#include "tests/support/unix_program_win32.h"

#include <winsock2.h>

#include <windows.h>

#include <stdexcept>

namespace support {
namespace {

// Only to catch a hang: the programs the tests start answer at once.
constexpr long hang_bound_s = 10;

void check(bool ok, const char *what) {
    if (!ok)
        throw std::runtime_error(what);
}

// The listener gets a port picked by the system, and getsockname writes it into address for
// connect to use. The backlog lets connect finish before accept runs, so one thread can do both.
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

// True also when the peer has closed, since select reports that as readable; the recv that follows
// then returns 0 and ends the caller's loop.
bool readable(SOCKET s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval bound = {hang_bound_s, 0};
    return select(0, &set, nullptr, nullptr, &bound) == 1;
}

std::string command_line(const std::vector<std::string> &args) {
    std::string line;
    for (const std::string &a : args)
        line += (line.empty() ? "\"" : " \"") + a + "\"";
    return line;
}

} // namespace

int start_unix_program(const std::vector<std::string> &args) {
    std::string command = command_line(args);
    SOCKET mine, theirs;
    connected_sockets(mine, theirs);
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
    // The child has its own copy by now. While this one stayed open, the child's exit would not
    // end the stream that the other functions watch.
    closesocket(theirs);
    if (!started) {
        closesocket(mine);
        throw std::runtime_error("cannot start " + args.front());
    }
    for (HANDLE h : {process.hProcess, process.hThread}) {
        if (h != nullptr)
            CloseHandle(h);
    }
    return static_cast<int>(mine);
}

std::string read_line(int program) {
    const SOCKET s = static_cast<SOCKET>(program);
    std::string line;
    char c;
    // One byte at a time, so that nothing past the newline is taken from the next call.
    while (readable(s) && recv(s, &c, 1, 0) == 1) {
        if (c == '\n')
            return line;
        line += c;
    }
    throw std::runtime_error("the program ended or went quiet before it ended a line");
}

void end_unix_program(int program) {
    const SOCKET s = static_cast<SOCKET>(program);
    shutdown(s, SD_SEND);
    char c;
    // Discards what is left; the end of the stream, an error or ten quiet seconds ends the loop.
    while (readable(s) && recv(s, &c, 1, 0) == 1) {
    }
    closesocket(s);
}

} // namespace support
