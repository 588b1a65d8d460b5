// Both ends of the service's HTTP connections send each write at once: a stream's small events
// and an attached client's requests never wait for Nagle behind a delayed acknowledgement.
#include "attach/service_client.h"
#include "service/http/server.h"
#include "tests/service_units/loopback_server.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <optional>

namespace qm384::service::http {
namespace {

// TCP_NODELAY of each connected TCP socket this process has open.
std::vector<int> no_delay_of_connected_sockets() {
    std::vector<int> out;
    DIR *dir = opendir("/proc/self/fd");
    while (const dirent *e = dir ? readdir(dir) : nullptr) {
        const int fd = std::atoi(e->d_name);
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        int type = 0;
        socklen_t type_size = sizeof type;
        if (e->d_name[0] == '.' || fd == dirfd(dir) ||
            getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 || type != SOCK_STREAM ||
            getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) != 0 ||
            (peer.ss_family != AF_INET && peer.ss_family != AF_INET6))
            continue;
        int on = 0;
        socklen_t on_size = sizeof on;
        getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &on_size);
        out.push_back(on);
    }
    if (dir)
        closedir(dir);
    return out;
}

TEST(NoDelay, TheServersAndTheClientsEndsOfAConnectionSendAtOnce) {
    std::vector<int> seen;
    std::optional<attach::ServiceReply> reply;
    {
        const testing::LoopbackServer server([&seen](const HttpRequest &) {
            seen = no_delay_of_connected_sockets(); // the request's connection, both its ends
            HttpReply r;
            r.response.result(boost::beast::http::status::ok);
            r.response.body() = "{}";
            r.response.prepare_payload();
            return r;
        });
        ASSERT_NE(server.port(), 0);
        attach::ServiceClient client("http://127.0.0.1:" + std::to_string(server.port()) + "/", "",
                                     "");
        reply = client.get("/api/status", std::chrono::seconds(10));
    }
    EXPECT_EQ(reply->status, 200u) << reply->failure;
    EXPECT_EQ(seen, (std::vector<int>{1, 1}));
}

} // namespace
} // namespace qm384::service::http
