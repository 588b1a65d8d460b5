// The Host and Origin rules against the addresses a server may be bound to: an
// IP literal is taken when it is the socket's, a name only when it was given.
#include "service/http/access.h"

#include <gtest/gtest.h>

namespace qm384::service::http {
namespace {

constexpr std::uint16_t port = 8384;

service::http::IpAddress ip(const std::string &text) {
    const std::optional<service::http::IpAddress> a = text.find(':') != std::string::npos
                                                          ? service::http::parse_ipv6(text)
                                                          : service::http::parse_ipv4(text);
    EXPECT_TRUE(a) << text;
    return a.value_or(service::http::IpAddress{});
}

// A server of --listen `given`, bound to `bound`, with --host-name `names`; `own`:
// a Host that its page has.
struct Server {
    Server(const std::string &given, const std::string &bound, std::string own,
           std::vector<std::string> names = {})
        : policy(service::http::bound_listen(service::http::parse_listen_address(given).value(),
                                             service::http::SocketAddress{ip(bound), port}),
                 std::move(names), ""),
          own(std::move(own)) {}
    service::http::AccessPolicy policy;
    std::string own;
};

TEST(AccessHost, IsAnAddressOfTheSocketOrAGivenName) {
    const Server loopback("127.0.0.1:0", "127.0.0.1", "127.0.0.1:8384");
    const Server any4("0.0.0.0:0", "0.0.0.0", "127.0.0.1:8384");
    const Server any6("[::]:0", "::", "[::1]:8384");
    const Server v6loopback("[::1]:0", "::1", "[::1]:8384");
    const Server named("0.0.0.0:0", "0.0.0.0", "127.0.0.1:8384", {"LabPC.example", "10.1.2.3"});
    const Server lan("labpc.example:0", "192.168.7.5", "labpc.example:8384");
    const struct {
        const Server &server;
        const char *host;
        bool allowed;
    } cases[] = {
        {loopback, "127.0.0.1:8384", true},
        {loopback, "localhost:8384", true},
        {loopback, "LOCALHOST:8384", true},
        {loopback, "127.0.0.2:8384", false},
        {loopback, "127.1:8384", false},
        {loopback, "0x7f.0.0.1:8384", false},
        {loopback, "127.0.0.1:8385", false},
        {loopback, "127.0.0.1", false}, // port 80
        {loopback, "[127.0.0.1]:8384", false},
        {loopback, "[localhost]:8384", false},
        {loopback, "evil.example:8384", false},
        {loopback, "", false},
        {loopback, ":8384", false},
        {any4, "192.168.7.5:8384", true},
        {any4, "127.0.0.1:8384", true},
        {any4, "localhost:8384", false},
        {any4, "cafe.be:8384", false},
        {any4, "deadbeef.cafe:8384", false},
        {any4, "abc:8384", false},
        {any4, "1.2.3:8384", false},
        {any4, "1.2.3.4.5:8384", false},
        {any4, "[::1]:8384", false},
        {any4, "192.168.7.5:x", false},
        {any4, "192.168.7.5:", false},
        {any6, "[::1]:8384", true},
        {any6, "[fe80::1]:8384", true},
        {any6, "[::ffff:192.168.7.5]:8384", true},
        {any6, "192.168.7.5:8384", true},
        {any6, "[cafe.be]:8384", false},
        {any6, "[::1:8384", false},
        {any6, "[::1]8384", false},
        {any6, "::1:8384", false},
        {any6, "cafe:8384", false},
        {v6loopback, "[::1]:8384", true},
        {v6loopback, "[0:0:0:0:0:0:0:1]:8384", true},
        {v6loopback, "localhost:8384", true},
        {v6loopback, "127.0.0.1:8384", false},
        {v6loopback, "[::2]:8384", false},
        {named, "labpc.example:8384", true},
        {named, "LABPC.EXAMPLE:8384", true},
        {named, "10.1.2.3:8384", true},
        {named, "other.example:8384", false},
        {named, "labpc.example.evil.example:8384", false},
        {lan, "labpc.example:8384", true},
        {lan, "192.168.7.5:8384", true},
        {lan, "192.168.7.6:8384", false},
        {lan, "localhost:8384", false},
        {lan, "cafe.be:8384", false},
    };
    for (const auto &c : cases) {
        service::http::RequestFacts get;
        get.host = c.host;
        EXPECT_EQ(c.server.policy.check(get).status, c.allowed ? 200 : 403) << "Host: " << c.host;
        // A change from a page of that origin, sent to the server by its own name.
        service::http::RequestFacts post;
        post.changes = true;
        post.has_change_header = true;
        post.host = c.server.own;
        ASSERT_EQ(c.server.policy.check(post).status, 200) << post.host;
        // The page over TLS sends an https origin: the same server, as its host and port are.
        for (const char *scheme : {"http://", "https://"}) {
            post.origin = std::string(scheme) + c.host;
            EXPECT_EQ(c.server.policy.check(post).status, c.allowed ? 200 : 403)
                << "Origin: " << post.origin;
        }
        post.origin = std::string("ftp://") + c.host;
        EXPECT_EQ(c.server.policy.check(post).status, 403) << "Origin: " << post.origin;
    }
}

} // namespace
} // namespace qm384::service::http
