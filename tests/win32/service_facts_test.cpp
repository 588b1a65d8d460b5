// What Windows tells of a process and of the sockets listening on a port, as the trust in a
// runtime file reads it: real processes and a real listening socket.
#include "attach/process_user_win32.h"
#include "attach/service_facts.h"

#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace qm384::attach {
namespace {

// A socket listening on a port of the loopback address that the system picks.
class Listener {
  public:
    Listener() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        if (bind(socket_, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
            listen(socket_, 1) == 0 &&
            getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        close();
        WSACleanup();
    }
    void close() {
        if (socket_ != INVALID_SOCKET)
            closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::uint16_t port() const { return port_; }

  private:
    SOCKET socket_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
};

TEST(ServiceFacts, ThisProcessIsItsProgramOfItsUserAndHoldsWhatItListensOn) {
    Listener listener;
    ASSERT_NE(listener.port(), 0);
    const DWORD pid = GetCurrentProcessId();
    const UserId user = user_of(GetCurrentProcess());
    ASSERT_EQ(user.rfind("S-1-5-", 0), 0u) << user;

    const ServiceFacts f = service_facts(pid, listener.url(), user);
    EXPECT_TRUE(f.process);
    EXPECT_EQ(f.program, "qm384_service_facts_test.exe");
    EXPECT_EQ(f.process_user, user);
    ASSERT_EQ(f.listening.size(), 1u);
    EXPECT_EQ(f.listening[0].port, listener.port());
    EXPECT_EQ(f.listening[0].user, user);
    // Wine's table names no holder (0), and then nothing is known of the pid's.
    if (f.listening[0].holder == 0)
        EXPECT_FALSE(f.holds);
    else
        EXPECT_EQ(f.listening[0].holder, pid);
    EXPECT_FALSE(believed(f)) << "not qm384.exe";

    listener.close();
    EXPECT_TRUE(service_facts(pid, listener.url(), user).listening.empty());
}

TEST(ServiceFacts, ALiveCmdIsCmdOfThisUserAndOnceEndedNotThere) {
    // cmd reads its commands from the pipe until it is closed.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE commands = nullptr, input = nullptr;
    ASSERT_TRUE(CreatePipe(&input, &commands, &inherited, 0));
    SetHandleInformation(commands, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = input;
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    wchar_t line[] = L"cmd.exe /q";
    ASSERT_TRUE(
        CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child));
    CloseHandle(input);
    CloseHandle(child.hThread);
    const UserId user = user_of(GetCurrentProcess());

    const ServiceFacts live = service_facts(child.dwProcessId, "http://127.0.0.1:9/", user);
    EXPECT_TRUE(live.process);
    EXPECT_EQ(live.program, "cmd.exe");
    EXPECT_EQ(live.process_user, user);

    CloseHandle(commands);
    // Only to catch a hang: cmd ends at once when its input does.
    ASSERT_EQ(WaitForSingleObject(child.hProcess, 20000), WAIT_OBJECT_0);
    // Its handle is still held here, so that its pid is no other process's yet.
    EXPECT_FALSE(service_facts(child.dwProcessId, "http://127.0.0.1:9/", user).process);
    CloseHandle(child.hProcess);
}

} // namespace
} // namespace qm384::attach
