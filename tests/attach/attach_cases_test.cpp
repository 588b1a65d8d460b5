// Each case of the shared tables: an answer of qm384 serve and what the attach client makes of
// it; a runtime file's URL and whether the client attaches through it.
#include "attach/service_answer.h"
#include "attach/service_client.h"

#include "acquisition/sample_format.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

using nlohmann::json;

json table(const std::string &name) {
    std::ifstream in(std::string(QM384_ATTACH_CASES) + "/" + name);
    return json::parse(in);
}

std::set<std::string> keys(const json &object) {
    std::set<std::string> names;
    for (const auto &item : object.items())
        names.insert(item.key());
    return names;
}

qm384::attach::ServiceReply reply_of(const json &c) {
    qm384::attach::ServiceReply reply;
    if (!c["status"].is_null())
        reply.status = c["status"].get<unsigned>();
    reply.body = c["body"].get<std::string>();
    const std::string failure = c["failure"].is_null() ? "" : c["failure"].get<std::string>();
    reply.timed_out = failure == "timeout";
    reply.wrong_certificate = failure == "wrong-certificate";
    if (!failure.empty())
        reply.failure = failure;
    return reply;
}

TEST(AttachCases, EachAnswerGivesItsReadingOrWhyNone) {
    const json cases = table("answers.json");
    ASSERT_FALSE(cases.empty());
    for (const json &c : cases) {
        SCOPED_TRACE(c["about"].get<std::string>());
        ASSERT_EQ(keys(c), (std::set<std::string>{"about", "status", "failure", "body", "expect"}));
        const json &expect = c["expect"];
        ASSERT_EQ(expect.size(), 1u);
        qm384::acquisition::Sample s;
        std::error_code error;
        const bool reading = qm384::attach::reading_of(reply_of(c), s, error);
        if (expect.contains("values")) {
            ASSERT_TRUE(reading) << error.message();
            EXPECT_EQ(s.status, qm384::acquisition::Status::ok);
            EXPECT_EQ(json(s.values), expect["values"]);
        } else if (expect.contains("failed")) {
            ASSERT_TRUE(reading) << error.message();
            EXPECT_EQ(s.status, qm384::acquisition::Status::failed);
            EXPECT_EQ(std::optional<std::uint8_t>(s.error),
                      qm384::acquisition::error_code_named(expect["failed"].get<std::string>()));
        } else {
            ASSERT_EQ(keys(expect), std::set<std::string>{"none"});
            EXPECT_FALSE(reading);
            EXPECT_EQ(error.message(), expect["none"].get<std::string>());
        }
    }
}

TEST(AttachCases, OnlyALoopbackUrlWithAPortAndAPinnedCertificateIsAttachedThrough) {
    std::ifstream pem(QM384_ATTACH_CERTIFICATE);
    const std::string certificate{std::istreambuf_iterator<char>(pem), {}};
    ASSERT_FALSE(certificate.empty());
    const json cases = table("urls.json");
    ASSERT_FALSE(cases.empty());
    for (const json &c : cases) {
        SCOPED_TRACE(c["about"].get<std::string>());
        ASSERT_EQ(keys(c), (std::set<std::string>{"about", "url", "certificate", "refusal"}));
        const qm384::attach::ServiceClient client(c["url"].get<std::string>(), "",
                                                  c["certificate"].get<bool>() ? certificate : "");
        EXPECT_EQ(client.refusal(), c["refusal"].get<std::string>());
    }
}

} // namespace
