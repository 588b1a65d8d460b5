#include "sim/frames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qm384::sim;
using Bytes = std::vector<std::uint8_t>;
using Event = RequestParser::Event;

TEST(CheckByte, WrapsAroundInEightBits) {
    const std::uint8_t bytes[] = {0x0F, 0xFF};
    // 0x0F + 0xFF = 0x10E, of which the low eight bits remain.
    EXPECT_EQ(check_byte(bytes, 2), 0x0E);
    // C++ has no arrays of length zero, so one element is declared and a length of 0 is passed.
    const std::uint8_t none[1] = {0};
    EXPECT_EQ(check_byte(none, 0), 0);
}

TEST(BuildReply, SingleChannelIsValueHighLowThenCheck) {
    const Values v = {0x0FFF, 2, 3, 4, 5, 6, 7, 0xFFFE};
    EXPECT_EQ(build_reply(Request{'1'}, v), (Bytes{0x0F, 0xFF, 0x0E}));
    // Negative values travel in two's complement: 0xFFFE is -2, and 0xFF + 0xFE = 0x1FD leaves
    // 0xFD as the check byte.
    EXPECT_EQ(build_reply(Request{'8'}, v), (Bytes{0xFF, 0xFE, 0xFD}));
    EXPECT_EQ(build_reply(Request{'3'}, v), (Bytes{0x00, 0x03, 0x03}));
}

TEST(BuildReply, AllChannelsAreBigEndianFromChannelOne) {
    const Values v = {1, 2, 3, 4, 5, 6, 7, 8};
    // The high bytes are all 0, so the check byte is 1 + 2 + ... + 8 = 36 = 0x24.
    EXPECT_EQ(build_reply(Request{'9'}, v),
              (Bytes{0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0x24}));
}

TEST(BuildReply, AllChannelsCheckByteWraps) {
    Values v;
    v.fill(0x0FFF);
    const Bytes frame = build_reply(Request{'9'}, v);
    ASSERT_EQ(frame.size(), all_reply_size);
    // 8 * 270 = 2160 = 0x870, so the cast leaves 0x70.
    EXPECT_EQ(frame[16], static_cast<std::uint8_t>(8 * (0x0F + 0xFF)));
}

std::string describe(const std::vector<Event> &events) {
    std::string s;
    for (const Event &e : events) {
        // 'R' marks a request and 's' a stray byte; the byte itself follows, which for a request
        // is its last one, the channel digit.
        s += e.kind == Event::request ? "R" : "s";
        s += static_cast<char>(e.byte);
        s += ' ';
    }
    return s;
}

std::string parse(const std::string &input) {
    // A new parser for each input, so that no half-finished request carries over from one case to
    // the next.
    RequestParser p;
    std::vector<Event> events;
    p.feed(reinterpret_cast<const std::uint8_t *>(input.data()), input.size(), events);
    return describe(events);
}

TEST(RequestParser, FindsBothRequestForms) {
    EXPECT_EQ(parse("c09"), "R9 ");
    EXPECT_EQ(parse("c01c08c09"), "R1 R8 R9 ");
    RequestParser p;
    std::vector<Event> events;
    p.feed('c', events);
    p.feed('0', events);
    EXPECT_TRUE(events.empty());
    // "c0" could still become a request, so it is held as pending and not reported as stray.
    EXPECT_EQ(p.pending(), 2u);
    p.feed('4', events);
    EXPECT_EQ(describe(events), "R4 ");
    EXPECT_EQ(events[0].as_request().channel(), 4);
    EXPECT_EQ(p.pending(), 0u);
}

// A 'c' in the wrong place makes the bytes held so far stray but may itself start a request: in
// "cc09" the first is dropped and the second leads to R9.
TEST(RequestParser, DropsJunkAndResynchronisesAtTheNextC) {
    EXPECT_EQ(parse("xy"), "sx sy ");
    EXPECT_EQ(parse("xc09"), "sx R9 ");
    EXPECT_EQ(parse("cc09"), "sc R9 ");
    EXPECT_EQ(parse("c0c01"), "sc s0 R1 ");
    EXPECT_EQ(parse("c1c02"), "sc s1 R2 ");
}

TEST(RequestParser, UnknownRequestsAreDroppedAsStray) {
    EXPECT_EQ(parse("c00"), "sc s0 s0 ");
    EXPECT_EQ(parse("c0a"), "sc s0 sa ");
    // ':' follows '9' in ASCII, so this tests the upper end of the digits as "c00" tests the lower
    // one.
    EXPECT_EQ(parse("c0:c09"), "sc s0 s: R9 ");
    // The length is given because the first byte is NUL, which would otherwise end the string at
    // once. The last three bytes are "c05".
    const std::string binary("\x00\xFF\x63\x30\x35", 5);
    RequestParser p;
    std::vector<Event> events;
    p.feed(reinterpret_cast<const std::uint8_t *>(binary.data()), binary.size(), events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].byte, 0x00);
    EXPECT_EQ(events[1].byte, 0xFF);
    EXPECT_EQ(events[2].kind, Event::request);
}

TEST(Request, KnowsItsBytes) {
    EXPECT_TRUE(Request{'9'}.all());
    EXPECT_FALSE(Request{'8'}.all());
    EXPECT_EQ(Request{'2'}.channel(), 2);
    EXPECT_EQ(Request{'9'}.bytes(), (std::array<std::uint8_t, 3>{0x63, 0x30, 0x39}));
}

} // namespace
