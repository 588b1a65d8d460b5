// qm384_bench_alloc: the heap allocations of each library call, one line per
// call kind: its name, then the count of every call made.
#include "bench/alloc/counting_malloc.h"
#include "bench/support/pty_pair.h"
#include "bench/support/responder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <qm384.h>
#include <vector>

namespace {

constexpr int open_close_rounds = 50;
constexpr int reads = 1000;
constexpr std::uint32_t timeout_ms = 1000;

// Returns the difference of a running total, so earlier counts don't matter. Only the calling
// thread is counted, which leaves out the responder. Callers store the result after counting is
// off, so the growth of their vectors is not included.
template <class Call> std::size_t allocations_of(Call call) {
    const std::size_t before = bench::allocations_counted();
    bench::count_allocations(true);
    call();
    bench::count_allocations(false);
    return bench::allocations_counted() - before;
}

// Writes a line such as close 0 0 0. The suite reads the first word as the name and the rest as
// numbers, so a name must not contain spaces.
void print(const char *name, const std::vector<std::size_t> &counts) {
    std::printf("%s", name);
    for (std::size_t c : counts)
        std::printf(" %zu", c);
    std::printf("\n");
}

} // namespace

int main() {
    // The hook must see what it is there to see, or its zeros mean nothing.
    char *seen = nullptr;
    // strdup allocates inside the C library, so a count of exactly 1 shows that calls from a
    // shared library reach the hook too, not just those compiled into this program.
    if (allocations_of([&] { seen = strdup("hook"); }) != 1) {
        std::fprintf(stderr, "the allocation hook is not in place\n");
        return 1;
    }
    std::free(seen);

    bench::PtyPair pty;
    bench::Responder responder(pty.master(), reads + 2 * open_close_rounds);
    setenv("QM384_COM1", pty.path().c_str(), 1);
    std::vector<std::size_t> opens, closes, read_all, read_one;
    // Each result is ANDed in, so a single 0 sticks until the check after the loops, and no counts
    // are printed for a run with a failed call.
    int ok = 1;
    for (int k = 0; k < open_close_rounds; ++k) {
        opens.push_back(allocations_of([&] { ok &= QM384_Open(1, timeout_ms); }));
        int16_t value;
        uint8_t error;
        read_one.push_back(allocations_of([&] { ok &= QM384_Read_Channel(1, &value, &error); }));
        closes.push_back(allocations_of([&] { ok &= QM384_Close(); }));
    }
    // One port stays open for all 1000 reads, so an allocation that only happens now and then on a
    // long-lived connection shows up as well.
    ok &= QM384_Open(1, timeout_ms);
    for (int k = 0; k < reads; ++k) {
        int16_t values[8];
        uint8_t error;
        read_all.push_back(allocations_of([&] { ok &= QM384_Read_All_Channel(values, &error); }));
    }
    ok &= QM384_Close();
    if (!ok) {
        std::fprintf(stderr, "a library call failed\n");
        return 1;
    }
    print("open", opens);
    print("read_all", read_all);
    print("read_channel", read_one);
    print("close", closes);
    return 0;
}
