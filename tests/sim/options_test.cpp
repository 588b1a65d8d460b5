#include "sim/options.h"

#include <gtest/gtest.h>

namespace {

using namespace qm384::sim;
using Args = std::vector<std::string>;

// With no fault chosen, the schedule fields still hold neutral values: no good requests first,
// every request a candidate, and a rate of 1.
TEST(Options, DefaultsServeMovingSignalsPaced) {
    const ParsedOptions p = parse_options({});
    ASSERT_EQ(p.error, "");
    EXPECT_FALSE(p.help);
    EXPECT_FALSE(p.options.values.has_value());
    EXPECT_FALSE(p.options.instant);
    EXPECT_EQ(p.options.fault.kind, FaultKind::none);
    EXPECT_EQ(p.options.fault_after, 0u);
    EXPECT_EQ(p.options.fault_every, 1u);
    EXPECT_EQ(p.options.fault_rate, 1.0);
    EXPECT_FALSE(p.options.hangup_after.has_value());
    EXPECT_FALSE(p.options.com.has_value());
    EXPECT_FALSE(p.options.lifeline);
}

TEST(Options, TakesEveryOption) {
    // The second "--values" comes after "--" and belongs to the command. Read as an option, its
    // "x" would be refused.
    const ParsedOptions p = parse_options({"--values",  "0,1,4095,-1,-32768,65535,7,8",
                                           "--instant", "--fault",
                                           "late:20",   "--fault-after",
                                           "3",         "--fault-every",
                                           "2",         "--fault-rate",
                                           "0.5",       "--seed",
                                           "99",        "--hangup-after",
                                           "10",        "--link",
                                           "/tmp/l",    "--log",
                                           "/tmp/g",    "--stats",
                                           "/tmp/s",    "--lifeline",
                                           "--com",     "4",
                                           "--",        "prog",
                                           "--values",  "x"});
    ASSERT_EQ(p.error, "");
    const Options &o = p.options;
    ASSERT_TRUE(o.values.has_value());
    // Signed and unsigned spellings share the same 16 bits: -1 and 65535 both become 0xFFFF, and
    // -32768 becomes 0x8000.
    EXPECT_EQ(*o.values, (Values{0, 1, 4095, 0xFFFF, 0x8000, 0xFFFF, 7, 8}));
    EXPECT_TRUE(o.instant);
    EXPECT_EQ(o.fault.kind, FaultKind::late);
    EXPECT_EQ(o.fault.amount, 20u);
    EXPECT_EQ(o.fault_after, 3u);
    EXPECT_EQ(o.fault_every, 2u);
    EXPECT_EQ(o.fault_rate, 0.5);
    EXPECT_EQ(o.seed, 99u);
    // Comparing an optional with a plain number also requires that it is set; an empty one would
    // not be equal.
    EXPECT_EQ(o.hangup_after, 10u);
    EXPECT_EQ(o.link, "/tmp/l");
    EXPECT_EQ(o.log, "/tmp/g");
    EXPECT_EQ(o.stats, "/tmp/s");
    EXPECT_TRUE(o.lifeline);
    EXPECT_EQ(o.com, 4);
    EXPECT_EQ(o.command, (Args{"prog", "--values", "x"}));
}

// Zero is a real setting here, not the same as leaving the option out, and the hangup does not
// take the place of the fault that is also given.
TEST(Options, HangupAfterGoesWithAnotherFault) {
    const ParsedOptions p = parse_options({"--hangup-after", "0", "--fault", "short"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.hangup_after, 0u);
    EXPECT_EQ(p.options.fault.kind, FaultKind::short_reply);
}

TEST(Options, Help) {
    EXPECT_TRUE(parse_options({"--help"}).help);
}

// Values need exactly eight decimal numbers from -32768 to 65535, so one step past either end is
// refused, as are a trailing comma and "0x8". A fault rate lies between 0 and 1, and
// "--fault-after" makes no sense without a fault. "--com" and a command need each other: either
// one alone is an error, and so is a "--" with nothing behind it.
TEST(Options, RefusesBadCommandLines) {
    const Args bad[] = {
        {"--bogus"},
        {"--values"},
        {"--values", "1,2,3,4,5,6,7"},
        {"--values", "1,2,3,4,5,6,7,8,9"},
        {"--values", "1,2,3,4,5,6,7,65536"},
        {"--values", "-32769,2,3,4,5,6,7,8"},
        {"--values", "1,2,3,4,5,6,7,"},
        {"--values", "1,2,3,4,5,6,7,0x8"},
        {"--fault", "bogus"},
        {"--fault", "late"},
        {"--fault", "short", "--fault-every", "0"},
        {"--fault", "short", "--fault-rate", "1.5"},
        {"--fault", "short", "--fault-rate", "-0.1"},
        {"--fault-after", "2"},
        {"--hangup-after", "-1"},
        {"--com", "3"},
        {"--com", "256", "--", "true"},
        {"--com", "x", "--", "true"},
        {"--", "true"},
        {"--com", "1", "--"},
    };
    for (const Args &a : bad) {
        // Joins the arguments again so that a failure shows which command line was accepted.
        std::string line;
        for (const std::string &s : a)
            line += s + " ";
        EXPECT_NE(parse_options(a).error, "") << line;
    }
}

} // namespace
