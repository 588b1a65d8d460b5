// Whether a server needs its token follows from the address its socket got, not
// from how the --listen name reads: "127.lab" may resolve to 0.0.0.0.
#include "service/http/listen_address.h"

#include <gtest/gtest.h>

namespace qm384::service::http {
namespace {

service::http::IpAddress ip(const std::string &text) {
    const std::optional<service::http::IpAddress> a = text.find(':') != std::string::npos
                                                          ? service::http::parse_ipv6(text)
                                                          : service::http::parse_ipv4(text);
    EXPECT_TRUE(a) << text;
    return a.value_or(service::http::IpAddress{});
}

TEST(ListenBound, LoopbackAndWildcardComeFromTheSocketsAddress) {
    const struct {
        const char *given, *bound;
        bool loopback, wildcard;
    } cases[] = {
        {"127.0.0.1:0", "127.0.0.1", true, false},
        {"127.9.8.7:0", "127.9.8.7", true, false},
        {"[::1]:0", "::1", true, false},
        {"[::ffff:127.0.0.1]:0", "::ffff:127.0.0.1", true, false},
        {"localhost:0", "127.0.0.1", true, false},
        {"localhost:0", "::1", true, false},
        {"127.lab:0", "0.0.0.0", false, true},
        {"127.lab:0", "192.168.7.5", false, false},
        {"localhost:0", "192.168.7.5", false, false},
        {"0.0.0.0:0", "0.0.0.0", false, true},
        {"[::]:0", "::", false, true},
        {"[0:0::0]:0", "::", false, true},
        {"labpc.example:0", "10.0.0.1", false, false},
        {"[::2]:0", "::2", false, false},
        {"[::ffff:10.0.0.1]:0", "::ffff:10.0.0.1", false, false},
        {"128.0.0.1:0", "128.0.0.1", false, false},
    };
    for (const auto &c : cases) {
        const service::http::ListenAddress a =
            service::http::bound_listen(service::http::parse_listen_address(c.given).value(),
                                        service::http::SocketAddress{ip(c.bound), 4321});
        EXPECT_EQ(a.loopback, c.loopback) << c.given << " bound to " << c.bound;
        EXPECT_EQ(a.wildcard, c.wildcard) << c.given << " bound to " << c.bound;
        EXPECT_EQ(a.port, 4321);
    }
}

} // namespace
} // namespace qm384::service::http
