// What the server holds for clients that do not read is bounded in all: over the budget the
// connections whose writes stand still are closed, not all of them, and never one that reads.
#include "service/http/server.h"
#include "tests/service_units/loopback_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qm384::service::http {
namespace {

constexpr std::size_t body_size = 8u << 20;
constexpr int withholders = 12; // 96 MiB of bodies in all, and the reader's beside them

// A connection to port that has asked for / and takes almost nothing in: a small receive buffer,
// set before connecting, so that the kernel holds little of the body for it.
int asked(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const timeval hang{20, 0}; // only to catch a hang
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &hang, sizeof hang);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
        return -1;
    static const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return fd;
}

// What the reply's body came to: read until it is whole or the server ends the connection.
std::size_t body_received(int fd) {
    std::string got;
    char piece[64 * 1024];
    for (;;) {
        const std::size_t head = got.find("\r\n\r\n");
        if (head != std::string::npos && got.size() - head - 4 >= body_size)
            return body_size;
        const ssize_t n = recv(fd, piece, sizeof piece, 0);
        if (n <= 0)
            return head == std::string::npos ? 0 : got.size() - head - 4;
        got.append(piece, static_cast<std::size_t>(n));
    }
}

TEST(WriteBudget, OverItTheStalledAreClosedUntilItIsMetAndAReaderGetsItsWholeReply) {
    const std::string body(body_size, 'x');
    const testing::LoopbackServer server([&body](const HttpRequest &) {
        HttpReply r;
        r.response.result(boost::beast::http::status::ok);
        r.response.body() = body;
        return r;
    });
    ASSERT_NE(server.port(), 0);

    std::vector<int> stalled;
    for (int k = 0; k < withholders; ++k)
        stalled.push_back(asked(server.port()));
    const int reader = asked(server.port());
    std::size_t read = 0;
    std::thread reading([&] { read = body_received(reader); });
    // Past the second that makes a write stand still, and the check after it.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    int closed = 0, whole = 0;
    for (const int fd : stalled) {
        ASSERT_GE(fd, 0);
        const std::size_t got = body_received(fd);
        closed += got < body_size;
        whole += got == body_size;
        close(fd);
    }
    reading.join();
    close(reader);
    EXPECT_EQ(read, body_size) << "the reader was cut off";
    EXPECT_GE(closed, withholders - 8) << "64 MiB hold 7 of these bodies at most";
    EXPECT_GE(whole, 1) << "no more were closed than the budget needed";
}

} // namespace
} // namespace qm384::service::http
