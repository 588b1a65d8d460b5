// A command's output as the journal takes it: lines however the pipe cuts them, and none
// longer than the bound.
#include "service/alarms/output_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm384::service::alarms {
namespace {

std::vector<std::string> lines_of(const std::vector<std::string> &pieces) {
    std::vector<std::string> out;
    OutputLines lines([&out](const std::string &l) { out.push_back(l); });
    for (const std::string &p : pieces)
        lines.take(p.data(), p.size());
    lines.end();
    return out;
}

TEST(OutputLines, AreCutAtNewlinesWhereverThePipeCutsThem) {
    const struct {
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    } cases[] = {
        {{"one\ntwo\n"}, {"one", "two"}},
        {{"on", "e\nt", "wo"}, {"one", "two"}},
        {{"dos\r\n", "\r\n"}, {"dos", ""}},
        {{""}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lines_of(c.pieces), c.lines);
}

TEST(OutputLines, ALineWithoutEndComesInPiecesOfTheBound) {
    const std::string endless(2 * longest_output_line + 5, 'x');
    const std::vector<std::string> got = lines_of({endless.substr(0, 7), endless.substr(7)});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].size(), longest_output_line);
    EXPECT_EQ(got[1].size(), longest_output_line);
    EXPECT_EQ(got[2], "xxxxx");
}

} // namespace
} // namespace qm384::service::alarms
