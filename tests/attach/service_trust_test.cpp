// The shared table of runtime-file trust (trust_cases.json, which the Python tests read too)
// against attach's rule.
#include "attach/service_trust.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

namespace qm384::attach {
namespace {

using nlohmann::json;

json table() {
    std::ifstream in(QM384_TRUST_CASES);
    return json::parse(in);
}

// Every field of a case is known here; an unknown one is a case this runner would misread.
void only_known(const json &object, const std::set<std::string> &known, const std::string &where) {
    for (const auto &[key, value] : object.items())
        ASSERT_TRUE(known.count(key)) << where << ": unknown field " << key;
}

TEST(ServiceTrust, EachCaseOfTheSharedTable) {
    const json cases = table().at("cases");
    ASSERT_GE(cases.size(), 10u);
    for (const json &c : cases) {
        const std::string name = c.at("name");
        only_known(c, {"name", "owner", "port", "process", "listening", "believed"}, name);
        ServiceFacts f;
        f.owner = c.at("owner");
        f.port = c.at("port");
        if (!c.at("process").is_null()) {
            const json &p = c.at("process");
            only_known(p, {"user", "program", "holds"}, name);
            f.process = true;
            f.process_user = p.at("user");
            f.program = p.at("program");
            if (!p.at("holds").is_null())
                f.holds = p.at("holds").get<std::vector<std::uint64_t>>();
        }
        for (const json &s : c.at("listening")) {
            only_known(s, {"port", "user", "holder"}, name);
            f.listening.push_back({s.at("port"), s.at("user"), s.at("holder")});
        }
        EXPECT_EQ(believed(f), c.at("believed").get<bool>()) << name;
    }
}

TEST(ServiceTrust, ThePortOfEachUrlOfTheSharedTable) {
    // The table outlives the loop: a range over a part of a temporary would not.
    const json cases = table();
    for (const json &row : cases.at("url_ports")) {
        const std::optional<std::uint16_t> port = url_port(row.at(0));
        if (row.at(1).is_null())
            EXPECT_FALSE(port) << row.at(0);
        else
            EXPECT_EQ(port, std::optional<std::uint16_t>(row.at(1).get<std::uint16_t>()))
                << row.at(0);
    }
}

} // namespace
} // namespace qm384::attach
