// The page's event stream over several converters: each new reading once, and a converter's
// status when it changes beyond what every reading changes (or once a second), however many
// converters have nothing new.
#include "service/api/event_stream.h"

#include <gtest/gtest.h>

namespace qm384::service::api {
namespace {

using acquisition::Sample;
using acquisition::Status;

Converters two_converters() {
    Converters out;
    for (const char *name : {"a", "b"}) {
        ConverterInfo info;
        info.name = info.port = info.device = name;
        out.push_back(std::make_unique<Converter>(info, name));
    }
    return out;
}

Sample reading(Status status) {
    Sample s;
    s.status = status;
    s.error = status == Status::failed ? 3 : 0;
    s.round_trip = std::chrono::milliseconds(2);
    return s;
}

std::size_t count(const std::string &text, const std::string &part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(EventStream, SendsTheNewReadingsAndTheStatusesThatChanged) {
    Converters converters = two_converters();
    Feed &a = converters[0]->feed;
    Feed &b = converters[1]->feed;
    a.add(reading(Status::ok));
    EventStream stream(converters, nullptr, "");
    const std::string first = stream.take();
    EXPECT_EQ(count(first, "event: reading\n"), 1u);
    EXPECT_EQ(count(first, "event: status\n"), 2u); // each converter's, once
    EXPECT_EQ(stream.take(), "");

    struct Step {
        Feed &feed;
        Status status;
        const char *converter;
        bool status_sent;
    };
    const Step steps[] = {
        {a, Status::ok, "\"converter\":\"a\"", false},    // only its count changed
        {b, Status::failed, "\"converter\":\"b\"", true}, // failures, and now failing
        {b, Status::failed, "\"converter\":\"b\"", true}, // another failure
        {b, Status::ok, "\"converter\":\"b\"", true},     // answering again
        {b, Status::ok, "\"converter\":\"b\"", false},
    };
    for (const Step &step : steps) {
        step.feed.add(reading(step.status));
        const std::string text = stream.take();
        SCOPED_TRACE(text);
        EXPECT_EQ(count(text, "event: reading\n"), 1u);
        EXPECT_EQ(count(text, "event: status\n"), step.status_sent ? 1u : 0u);
        EXPECT_EQ(count(text, step.converter), step.status_sent ? 2u : 1u);
    }
}

TEST(EventStream, ResumesEachConverterAfterTheIdItGave) {
    Converters converters = two_converters();
    for (int k = 0; k < 3; ++k)
        converters[0]->feed.add(reading(Status::ok));
    converters[1]->feed.add(reading(Status::ok));
    EventStream stream(converters, nullptr, "2,1");
    const std::string text = stream.take();
    EXPECT_EQ(count(text, "event: reading\n"), 1u);
    EXPECT_NE(text.find("id: 3,1\n"), std::string::npos);
}

// A page that starts at the ring's beginning gets every reading once, in order, in pieces that
// each stay small, and the converter's status only once the readings it counts are out.
TEST(EventStream, AStreamFromTheBeginningComesInPiecesEachReadingOnce) {
    Converters converters = two_converters();
    constexpr std::uint64_t held = 1234;
    for (std::uint64_t k = 0; k < held; ++k)
        converters[0]->feed.add(reading(Status::ok));
    EventStream stream(converters, nullptr, "");
    std::uint64_t next = 1;
    std::size_t statuses_sent = 0;
    for (std::string text; !(text = stream.take()).empty();) {
        SCOPED_TRACE(text.substr(0, 200));
        const std::size_t readings = count(text, "event: reading\n");
        EXPECT_LE(readings, 500u);
        for (std::size_t at = text.find("id: "); at != std::string::npos;
             at = text.find("id: ", at + 1))
            EXPECT_EQ(std::stoull(text.substr(at + 4)), next++);
        const std::size_t statuses = count(text, "event: status\n");
        if (statuses > 0) {
            EXPECT_EQ(next, held + 1) << "a status before the readings it counts";
        }
        statuses_sent += statuses;
    }
    EXPECT_EQ(next, held + 1);
    EXPECT_EQ(statuses_sent, 2u);
}

} // namespace
} // namespace qm384::service::api
