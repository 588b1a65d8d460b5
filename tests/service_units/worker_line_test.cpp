// The line a worker writes for each sample, read back by the service: every field as it was,
// elapsed from the service's own start, and anything that is not a whole line refused (a worker
// killed in the middle of a write leaves half of one).
#include "service/workers/worker_line.h"

#include "acquisition/port_messages.h"

#include <gtest/gtest.h>

namespace qm384::service::workers {
namespace {

using namespace std::chrono_literals;
using acquisition::Clock;
using acquisition::Sample;
using acquisition::Status;

Sample sample(Status status) {
    Sample s;
    s.steady = Clock::time_point(123456789012345ns);
    s.time = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(1766255904007123000ns));
    s.round_trip = 1734567ns;
    s.slot = 41;
    s.skipped = 2;
    s.status = status;
    if (status == Status::ok)
        s.values = {0, 1, -1, 4095, -32768, 32767, 7, 8};
    if (status == Status::failed)
        s.error = 3;
    if (status == Status::gone)
        s.open_error = acquisition::open_error_code(2);
    return s;
}

TEST(WorkerLine, EachKindOfSampleComesBackWithElapsedFromTheServicesStart) {
    const Clock::time_point origin(123000000000000ns);
    for (const auto &[status, on_demand] : {std::pair{Status::ok, false},
                                            {Status::failed, false},
                                            {Status::gone, false},
                                            {Status::ok, true},
                                            {Status::failed, true}}) {
        Sample in = sample(status);
        in.on_demand = on_demand;
        std::string line;
        service::workers::append_worker_line(line, in);
        ASSERT_EQ(line.back(), '\n');
        line.pop_back();
        // A Windows worker's stdout may end its lines with CR LF.
        for (const std::string &text : {line, line + "\r"}) {
            const std::optional<Sample> out = service::workers::parse_worker_line(text, origin);
            ASSERT_TRUE(out) << text;
            EXPECT_EQ(out->steady, in.steady);
            EXPECT_EQ(out->elapsed, 456789012345ns);
            EXPECT_EQ(out->time, in.time);
            EXPECT_EQ(out->round_trip, in.round_trip);
            EXPECT_EQ(out->slot, in.slot);
            EXPECT_EQ(out->skipped, in.skipped);
            EXPECT_EQ(out->status, in.status);
            EXPECT_EQ(out->on_demand, in.on_demand);
            EXPECT_EQ(out->error, in.error);
            EXPECT_EQ(out->open_error, in.open_error);
            EXPECT_EQ(out->values, in.values);
        }
    }
}

TEST(WorkerLine, WhatIsNotAWholeLineIsRefused) {
    std::string whole;
    service::workers::append_worker_line(whole, sample(Status::ok));
    whole.pop_back();
    const std::string cases[] = {
        "",
        whole.substr(0, whole.size() - 2),                         // cut short
        whole.substr(0, whole.rfind(' ')),                         // a value missing
        whole + " 9",                                              // one too many
        whole + " ",                                               // a space at the end
        std::string(whole).replace(whole.find(" ok "), 4, " up "), // no such status
        "1 2 3 4 5 ok 256 0 1 2 3 4 5 6 7 8",                      // an error beyond a byte
        "1 2 -3 4 5 ok 0 0 1 2 3 4 5 6 7 8",                       // a round trip below 0
        "1 2 3 4 5 ok 0 0 1 2 3 4 5 6 7 32768",                    // a value beyond 16 bits
        "1 2 3 x 5 ok 0 0 1 2 3 4 5 6 7 8",
        "on-demand" + whole, // the mark without its space
        "on-demand on-demand " + whole,
    };
    for (const std::string &text : cases)
        EXPECT_FALSE(service::workers::parse_worker_line(text, Clock::time_point()))
            << '"' << text << '"';
}

} // namespace
} // namespace qm384::service::workers
