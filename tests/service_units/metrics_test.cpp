// /metrics as Prometheus parses it: label values in UTF-8 whatever the port's
// bytes, values in volts, channel values only while a reading is current, and each series
// with its converter's labels.
#include "service/api/metrics.h"

#include <gtest/gtest.h>

namespace qm384::service::api {
namespace {

// The lines of `text` that start with `name` followed by '{'.
std::vector<std::string> series(const std::string &text, const std::string &name) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (line.rfind(name + '{', 0) == 0)
            out.push_back(line);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// The text for one converter "c" with this status.
std::string one(service::DeviceStatus s, std::vector<acquisition::NamedChannel> named = {}) {
    s.converter = "c";
    return service::api::metrics_text({{std::move(s), std::move(named)}});
}

TEST(MetricsLabel, PortBytesBecomeValidEscapedUtf8) {
    const struct {
        std::string port, label;
    } cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/\xff", "/dev/\xef\xbf\xbd"},
        {"a\xc3(", "a\xef\xbf\xbd("},                             // lead byte without its follower
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                 // overlong '/'
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // a surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // > U+10FFFF
        {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"}, // cut short at the end
        {"/dev/\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x8c", "/dev/\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x8c"},
        {"a\"b\\c\nd", "a\\\"b\\\\c\\nd"},
    };
    for (const auto &c : cases) {
        service::DeviceStatus s;
        s.port = c.port;
        const std::vector<std::string> lines = series(one(s), "qm384_readings_total");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "qm384_readings_total{converter=\"c\",port=\"" + c.label + "\"} 0")
            << c.port;
    }
}

TEST(MetricsChannels, InVoltsOnlyWhileTheLatestReadingIsGood) {
    service::DeviceStatus good;
    good.port = "p";
    good.connected = true;
    good.has_latest = true;
    good.latest = {0, 1, 999, 1000, 1234, 4095, -1, -1001};
    good.latest_time =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1766255904007));
    service::DeviceStatus failing = good;
    failing.consecutive_failures = 3;
    service::DeviceStatus gone = good;
    gone.connected = false;
    service::DeviceStatus never;
    never.port = "p";
    never.connected = true;
    never.consecutive_failures = 1;

    const std::vector<std::string> volts = series(one(good), "qm384_channel_volts");
    const char *expected[] = {"0.000", "0.001", "0.999",  "1.000",
                              "1.234", "4.095", "-0.001", "-1.001"};
    ASSERT_EQ(volts.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_EQ(volts[k], "qm384_channel_volts{converter=\"c\",port=\"p\",channel=\"" +
                                std::to_string(k + 1) + "\"} " + expected[k]);

    const struct {
        const char *what;
        const service::DeviceStatus &status;
        std::size_t channels;
        const char *timestamp, *failures;
    } cases[] = {
        {"good", good, 8, "1766255904.007", "0"},
        {"failing", failing, 0, "1766255904.007", "3"},
        {"gone", gone, 0, "1766255904.007", "0"},
        {"never read", never, 0, nullptr, "1"},
    };
    for (const auto &c : cases) {
        const std::string text = one(c.status);
        EXPECT_EQ(series(text, "qm384_channel_volts").size(), c.channels) << c.what;
        const std::vector<std::string> at = series(text, "qm384_last_reading_timestamp_seconds");
        if (c.timestamp)
            EXPECT_EQ(at,
                      std::vector<std::string>{std::string("qm384_last_reading_timestamp_seconds{"
                                                           "converter=\"c\",port=\"p\"} ") +
                                               c.timestamp})
                << c.what;
        else
            EXPECT_TRUE(at.empty()) << c.what;
        EXPECT_EQ(series(text, "qm384_consecutive_failures"),
                  std::vector<std::string>{
                      std::string("qm384_consecutive_failures{converter=\"c\",port=\"p\"} ") +
                      c.failures})
            << c.what;
    }
}

TEST(MetricsConverters, EachSeriesOncePerConverterAndNamedValuesInTheirUnit) {
    service::DeviceStatus a;
    a.converter = "bench-a";
    a.port = "/dev/a";
    a.connected = true;
    a.has_latest = true;
    a.latest = {0, 2000, 0, 0, 400, 0, 0, 0};
    a.readings = 7;
    service::DeviceStatus b = a;
    b.converter = "bench-b";
    b.port = "/dev/b";
    b.connected = false; // its named value is not current
    b.readings = 3;
    const std::vector<acquisition::NamedChannel> named = {
        {2, "supply", "V", 0.005, 0.0, 2, ""}, {5, "pressure", "bar", 0.0025, -1.0, 3, ""}};
    const std::string text = service::api::metrics_text({{a, named}, {b, named}});
    EXPECT_EQ(series(text, "qm384_readings_total"),
              (std::vector<std::string>{
                  "qm384_readings_total{converter=\"bench-a\",port=\"/dev/a\"} 7",
                  "qm384_readings_total{converter=\"bench-b\",port=\"/dev/b\"} 3"}));
    EXPECT_EQ(series(text, "qm384_channel_value"),
              (std::vector<std::string>{
                  "qm384_channel_value{converter=\"bench-a\",port=\"/dev/a\",channel=\"2\","
                  "name=\"supply\",unit=\"V\"} 10.00",
                  "qm384_channel_value{converter=\"bench-a\",port=\"/dev/a\",channel=\"5\","
                  "name=\"pressure\",unit=\"bar\"} 0.000"}));
    // One HELP and TYPE for each family, however many converters.
    std::size_t helps = 0;
    for (std::size_t at = text.find("# HELP qm384_readings_total "); at != std::string::npos;
         at = text.find("# HELP qm384_readings_total ", at + 1))
        ++helps;
    EXPECT_EQ(helps, 1u);
}

} // namespace
} // namespace qm384::service::api
