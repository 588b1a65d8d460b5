// Where the [mqtt] url leads: host, port (the default by scheme) and whether TLS.
#include "service/mqtt/messages.h"

#include <gtest/gtest.h>

namespace qm384::service::mqtt {
namespace {

TEST(MqttBrokerAddress, HostPortAndTlsFromTheUrl) {
    const struct {
        const char *url, *host;
        int port;
        bool tls;
    } cases[] = {
        {"mqtt://broker.lan", "broker.lan", 1883, false},
        {"mqtts://broker.lan", "broker.lan", 8883, true},
        {"mqtts://broker.lan:8884/", "broker.lan", 8884, true},
        {"mqtt://10.0.0.2:1", "10.0.0.2", 1, false},
        {"mqtt://[::1]:65535", "::1", 65535, false},
        {"mqtts://[fe80::1]", "fe80::1", 8883, true},
        {"mqtt://::1", "::1", 1883, false},
    };
    for (const auto &c : cases) {
        const std::optional<service::mqtt::BrokerAddress> a = service::mqtt::broker_address(c.url);
        ASSERT_TRUE(a) << c.url;
        EXPECT_EQ(a->host, c.host) << c.url;
        EXPECT_EQ(a->port, c.port) << c.url;
        EXPECT_EQ(a->tls, c.tls) << c.url;
    }
}

TEST(MqttBrokerAddress, APortOutsideOneTo65535IsNone) {
    for (const char *url : {"mqtt://b:0", "mqtt://b:65536", "mqtt://b:", "mqtt://b:8x",
                            "mqtt://[::1]:123456", "mqtts://b:-1"})
        EXPECT_FALSE(service::mqtt::broker_address(url)) << url;
}

} // namespace
} // namespace qm384::service::mqtt
