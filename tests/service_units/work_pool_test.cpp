// The builders' pool: what is running and waiting together is bounded, a job refused is not run,
// and room comes back as jobs end.
#include "service/http/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace qm384::service::http {
namespace {

TEST(WorkPool, RefusesBeyondWhatRunsAndWaitsAndTakesMoreOnceTheyEnd) {
    WorkPool pool(1, 2);
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    std::atomic<int> ran{0};
    std::promise<void> first_started;
    ASSERT_TRUE(pool.offer([&] {
        first_started.set_value();
        gate.wait();
        ++ran;
    }));
    first_started.get_future().wait(); // running: one of the two
    ASSERT_TRUE(pool.offer([&] { ++ran; }));
    EXPECT_FALSE(pool.offer([&] { ran += 100; }));

    std::promise<void> third_ran;
    go.set_value();
    // Room again once the first two are done: a wait, bounded only to catch a hang.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pool.offer([&] { third_ran.set_value(); }))
        ASSERT_LT(std::chrono::steady_clock::now(), bound) << "no room came back";
    ASSERT_EQ(third_ran.get_future().wait_until(bound), std::future_status::ready);
    EXPECT_EQ(ran, 2);
}

} // namespace
} // namespace qm384::service::http
