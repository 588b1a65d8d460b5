// The gateway's side of Modbus TCP that needs no socket: where a frame ends, what each request
// gets (from the register map, the unit id and the converter's state), the registers of a
// reading, and who is let in.
#include "config/network.h"
#include "service/modbus/register_map.h"
#include "service/modbus/request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qm384::service::modbus {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame: transaction 0x1234, protocol 0, the length of unit + PDU, unit, PDU.
Bytes frame(std::uint8_t unit, Bytes pdu) {
    const std::size_t length = pdu.size() + 1;
    pdu.insert(pdu.begin(), {0x12, 0x34, 0, 0, static_cast<std::uint8_t>(length >> 8),
                             static_cast<std::uint8_t>(length), unit});
    return pdu;
}

TEST(ModbusFraming, AFrameEndsWhereItsLengthSaysAndABadHeaderCloses) {
    const struct {
        const char *what;
        Bytes data;
        Framing framing;
        std::size_t size;
    } cases[] = {
        {"nothing yet", {}, Framing::incomplete, 0},
        {"half a header", {0x12, 0x34, 0, 0, 0}, Framing::incomplete, 0},
        {"a header, no PDU yet", {0x12, 0x34, 0, 0, 0, 6, 1}, Framing::incomplete, 0},
        {"whole", frame(1, {4, 0, 0, 0, 8}), Framing::whole, 12},
        {"whole, and the next begun",
         [] {
             Bytes b = frame(1, {4, 0, 0, 0, 8});
             b.push_back(0x12);
             return b;
         }(),
         Framing::whole, 12},
        {"protocol 1", {0x12, 0x34, 0, 1}, Framing::broken, 0},
        {"length 0", {0x12, 0x34, 0, 0, 0, 0}, Framing::broken, 0},
        {"length 1: a unit, no function", {0x12, 0x34, 0, 0, 0, 1}, Framing::broken, 0},
        {"length 254: the largest PDU", {0x12, 0x34, 0, 0, 0, 254}, Framing::incomplete, 0},
        {"length 255", {0x12, 0x34, 0, 0, 0, 255}, Framing::broken, 0},
        {"length 65535", {0x12, 0x34, 0, 0, 0xff, 0xff}, Framing::broken, 0},
    };
    for (const auto &c : cases) {
        const Frame f = frame_at(c.data.data(), c.data.size());
        EXPECT_EQ(f.framing, c.framing) << c.what;
        EXPECT_EQ(f.size, c.size) << c.what;
    }
}

UnitState there(bool values) {
    UnitState u;
    u.values = values;
    return u;
}

TEST(ModbusRequests, EachGetsTheRegistersOrTheExceptionOfTheMap) {
    const UnitState good = there(true), away = there(false);
    const struct {
        const char *what;
        Bytes pdu;
        const UnitState *unit;
        bool allow_ack;
        std::uint8_t exception; // 0: answered from the registers
    } cases[] = {
        {"raw values", {4, 0, 0, 0, 8}, &good, false, 0},
        {"floats, FC 03", {3, 0, 100, 0, 16}, &good, false, 0},
        {"one float's low word", {4, 0, 115, 0, 1}, &good, false, 0},
        {"the state block", {4, 0, 200, 0, 4}, &good, false, 0},
        {"the state block while away", {4, 0, 200, 0, 4}, &away, false, 0},
        {"raw values while away", {4, 0, 0, 0, 1}, &away, false, 0x0b},
        {"floats while away", {3, 0, 100, 0, 2}, &away, false, 0x0b},
        {"unknown unit", {4, 0, 0, 0, 8}, nullptr, false, 0x0a},
        {"unknown unit, unknown function", {0x2b, 0x0e, 1, 0}, nullptr, false, 0x0a},
        {"past the raw block", {4, 0, 0, 0, 9}, &good, false, 0x02},
        {"between the blocks", {4, 0, 8, 0, 1}, &good, false, 0x02},
        {"across float and state", {4, 0, 114, 0, 90}, &good, false, 0x02},
        {"past the state block", {4, 0, 203, 0, 2}, &good, false, 0x02},
        {"the top of the address space", {4, 0xff, 0xff, 0, 125}, &good, false, 0x02},
        {"count 0", {4, 0, 0, 0, 0}, &good, false, 0x03},
        {"count 126", {4, 0, 0, 0, 126}, &good, false, 0x03},
        {"a byte short", {4, 0, 0, 0}, &good, false, 0x03},
        {"a byte over", {4, 0, 0, 0, 8, 0}, &good, false, 0x03},
        {"discrete inputs: none without alarms", {2, 0, 0, 0, 1}, &good, false, 0x02},
        {"coils are not read", {1, 0, 0, 0, 1}, &good, false, 0x02},
        {"bits, count 2001", {2, 0, 0, 0x07, 0xd1}, &good, false, 0x03},
        {"write a register", {6, 0, 0, 0, 1}, &good, false, 0x01},
        {"write registers", {0x10, 0, 0, 0, 1, 2, 0, 1}, &good, false, 0x01},
        {"write registers, even with allow_ack", {0x10, 0, 0, 0, 1, 2, 0, 1}, &good, true, 0x01},
        {"write registers, byte count wrong", {0x10, 0, 0, 0, 1, 4, 0, 1}, &good, false, 0x03},
        {"write coils", {0x0f, 0, 0, 0, 1, 1, 1}, &good, false, 0x01},
        {"mask write", {0x16, 0, 0, 0, 1, 0, 2}, &good, false, 0x01},
        {"read/write registers", {0x17, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 1}, &good, false, 0x01},
        {"coil without allow_ack", {5, 0, 0, 0xff, 0}, &good, false, 0x01},
        {"coil with allow_ack, no alarm there", {5, 0, 0, 0xff, 0}, &good, true, 0x02},
        {"coil with a value neither on nor off", {5, 0, 0, 0x12, 0x34}, &good, true, 0x03},
        {"unknown function", {0x2b, 0x0e, 1, 0}, &good, false, 0x01},
        {"diagnostics are not served", {8, 0, 0, 0x12, 0x34}, &good, false, 0x01},
    };
    for (const auto &c : cases) {
        const Bytes f = frame(7, c.pdu);
        ASSERT_EQ(frame_at(f.data(), f.size()).framing, Framing::whole) << c.what;
        const Request r = parse_request(f.data(), f.size());
        EXPECT_EQ((r.transaction << 8 | r.unit), 0x123407) << c.what;
        EXPECT_NE(r.kind, Kind::invalid) << c.what;
        EXPECT_EQ(check(r, c.unit, c.allow_ack, 0), c.exception) << c.what;
    }
}

TEST(ModbusRequests, AFunctionCodeOfZeroOrAnExceptionsIsNoRequest) {
    for (const std::uint8_t function : {0x00, 0x80, 0x84, 0xff}) {
        const Bytes f = frame(1, {function, 0, 0, 0, 1});
        EXPECT_EQ(parse_request(f.data(), f.size()).kind, Kind::invalid) << int(function);
    }
}

float float_at(const Registers &r, std::size_t at, config::WordOrder order) {
    const bool high_first = order == config::WordOrder::high_first;
    const std::uint32_t bits =
        std::uint32_t{r[at + (high_first ? 0 : 1)]} << 16 | r[at + (high_first ? 1 : 0)];
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

TEST(ModbusRegisters, AReadingInBothWordOrdersWithItsSequenceAgeAndStatus) {
    using namespace std::chrono;
    const system_clock::time_point now = system_clock::now();
    service::DeviceStatus s;
    s.connected = true;
    s.has_latest = true;
    s.readings = 0x12345;
    s.latest = {1, 2362, -3, 4095, 1364, 0, 7, 8};
    s.latest_time = now - milliseconds(42);
    const std::vector<acquisition::NamedChannel> named = {
        {2, "supply", "V", 0.00505, 0.0, 2, ""}, {5, "pressure", "bar", 0.0025, -1.0, 3, ""}};
    for (const config::WordOrder order :
         {config::WordOrder::high_first, config::WordOrder::low_first}) {
        const UnitState u = unit_state(s, named, order, now);
        EXPECT_TRUE(u.values);
        EXPECT_EQ(u.registers[2], 0xfffd) << "the 16-bit pattern of -3";
        EXPECT_EQ(u.registers[3], 4095);
        EXPECT_FLOAT_EQ(float_at(u.registers, 100, order), 1.0f) << "unnamed: mV";
        EXPECT_FLOAT_EQ(float_at(u.registers, 102, order), static_cast<float>(0.00505 * 2362));
        EXPECT_FLOAT_EQ(float_at(u.registers, 104, order), -3.0f);
        EXPECT_FLOAT_EQ(float_at(u.registers, 108, order), static_cast<float>(0.0025 * 1364 - 1.0));
        const bool high_first = order == config::WordOrder::high_first;
        EXPECT_EQ(u.registers[200], high_first ? 0x0001 : 0x2345);
        EXPECT_EQ(u.registers[201], high_first ? 0x2345 : 0x0001);
        EXPECT_EQ(u.registers[202], 42);
        EXPECT_EQ(u.registers[203], 0);
    }
}

TEST(ModbusRegisters, StatusAndAgeFollowTheConverter) {
    using namespace std::chrono;
    const system_clock::time_point now = system_clock::now();
    const struct {
        const char *what;
        bool connected, has_latest;
        std::uint64_t failures;
        system_clock::duration age;
        bool values;
        std::uint16_t age_ms, status;
    } cases[] = {
        {"good", true, true, 0, milliseconds(5), true, 5, 0},
        {"failing since its last good reading", true, true, 3, seconds(2), true, 2000, 1},
        {"failing from the start", true, false, 1, {}, false, 0xffff, 1},
        {"away, an old reading kept", false, true, 0, seconds(3), false, 3000, 2},
        {"not there yet", false, false, 0, {}, false, 0xffff, 2},
        {"a reading older than 65.535 s", true, true, 0, minutes(5), true, 0xffff, 0},
        {"a clock stepped back", true, true, 0, -seconds(1), true, 0, 0},
    };
    for (const auto &c : cases) {
        service::DeviceStatus s;
        s.connected = c.connected;
        s.has_latest = c.has_latest;
        s.consecutive_failures = c.failures;
        s.latest_time = now - c.age;
        const UnitState u = unit_state(s, {}, config::WordOrder::high_first, now);
        EXPECT_EQ(u.values, c.values) << c.what;
        EXPECT_EQ(u.registers[202], c.age_ms) << c.what;
        EXPECT_EQ(u.registers[203], c.status) << c.what;
    }
}

TEST(ModbusAllow, ClientsAreInTheirNetworksAndIPv4ThroughIPv6CountsAsIPv4) {
    const auto address = [](const char *text) { return config::parse_network(text).value(); };
    const struct {
        const char *network, *client;
        bool in;
    } cases[] = {
        {"192.168.1.0/24", "192.168.1.77", true},
        {"192.168.1.0/24", "192.168.2.1", false},
        {"192.168.1.9/24", "192.168.1.200", true},
        {"10.0.0.7", "10.0.0.7", true},
        {"10.0.0.7", "10.0.0.8", false},
        {"10.0.0.0/13", "10.7.255.255", true},
        {"10.0.0.0/13", "10.8.0.0", false},
        {"0.0.0.0/0", "203.0.113.5", true},
        {"192.168.1.0/24", "::ffff:192.168.1.5", true},
        {"192.168.1.0/24", "::ffff:192.168.9.5", false},
        {"fd00::/8", "fd12:3456::1", true},
        {"fd00::/8", "fe80::1", false},
        {"::1", "::1", true},
        {"::/0", "192.168.1.5", false},
        {"2001:db8::/126", "2001:db8::3", true},
        {"2001:db8::/126", "2001:db8::4", false},
    };
    for (const auto &c : cases) {
        const config::Network client = address(c.client);
        EXPECT_EQ(config::in_network(address(c.network), client.v6, client.bytes), c.in)
            << c.network << " " << c.client;
    }
    for (const char *loopback : {"127.0.0.1", "127.200.0.9", "::1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(config::is_loopback(address(loopback))) << loopback;
    for (const char *other : {"128.0.0.1", "::", "::2", "0.0.0.0", "::ffff:10.0.0.1"})
        EXPECT_FALSE(config::is_loopback(address(other))) << other;
}

} // namespace
} // namespace qm384::service::modbus
