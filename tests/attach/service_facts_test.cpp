// What the system tells of a process that listens: the socket this test listens on is among the
// machine's listening sockets, with its port, its owner and the inode that the process's own
// descriptors show; a connected socket is not.
#include "attach/service_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm384::attach {
namespace {

struct Socket {
    int fd = -1;
    std::uint16_t port = 0;
    std::uint64_t inode = 0;
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A TCP socket on 127.0.0.1, bound to a free port; listening when asked.
void open_socket(Socket &s, bool listening) {
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s.fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s.fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    if (listening) {
        ASSERT_EQ(::listen(s.fd, 1), 0);
    }
    socklen_t size = sizeof a;
    ASSERT_EQ(::getsockname(s.fd, reinterpret_cast<sockaddr *>(&a), &size), 0);
    s.port = ntohs(a.sin_port);
    struct stat st {};
    ASSERT_EQ(::fstat(s.fd, &st), 0);
    s.inode = st.st_ino;
}

TEST(ServiceFacts, TheSocketItListensOnIsListedWithItsPortOwnerAndInode) {
    Socket listener, bound;
    ASSERT_NO_FATAL_FAILURE(open_socket(listener, true));
    ASSERT_NO_FATAL_FAILURE(open_socket(bound, false));
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port) + "/";
    const ServiceFacts f = service_facts(::getpid(), url, std::to_string(::geteuid()));
    ASSERT_TRUE(f.process);
    EXPECT_EQ(f.port, listener.port);
    const auto listed = [&f](const Socket &s) {
        return std::any_of(f.listening.begin(), f.listening.end(), [&s](const ListeningSocket &l) {
            return l.port == s.port && l.holder == s.inode && l.user == std::to_string(::geteuid());
        });
    };
    EXPECT_TRUE(listed(listener));
    EXPECT_FALSE(listed(bound));
    ASSERT_TRUE(f.holds);
    EXPECT_NE(std::find(f.holds->begin(), f.holds->end(), listener.inode), f.holds->end());
}

} // namespace
} // namespace qm384::attach
