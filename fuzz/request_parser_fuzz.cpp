// The simulator's request parser on any bytes, fed in any split. It must
// account for every byte exactly once (in a request, dropped as stray, or
// still held), drop no well-formed request, and not depend on the split.
#include "sim/frames.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using qm384::sim::RequestParser;
using Event = RequestParser::Event;

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool same(const std::vector<Event> &a, const std::vector<Event> &b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].kind != b[k].kind || a[k].byte != b[k].byte)
            return false;
    }
    return true;
}

bool is_digit(std::uint8_t b) {
    return b >= '1' && b <= '9';
}

// Replays the events over the input and checks they are the input, in order.
void check_accounts_for(const std::vector<std::uint8_t> &input, const std::vector<Event> &events,
                        std::size_t pending) {
    std::size_t at = 0;
    for (const Event &e : events) {
        if (e.kind == Event::request) {
            check(is_digit(e.byte));
            const auto frame = e.as_request().bytes();
            for (std::uint8_t b : frame)
                check(at < input.size() && input[at++] == b);
            const std::vector<std::uint8_t> reply = qm384::sim::build_reply(e.as_request(), {});
            check(reply.size() == (e.as_request().all() ? qm384::sim::all_reply_size
                                                        : qm384::sim::single_reply_size));
            continue;
        }
        check(at < input.size() && input[at] == e.byte);
        // A dropped 'c' never had its "0<digit>" right behind it.
        if (e.byte == 'c')
            check(!(at + 2 < input.size() && input[at + 1] == '0' && is_digit(input[at + 2])));
        ++at;
    }
    check(pending <= 2 && at + pending == input.size());
    if (pending >= 1)
        check(input[at] == 'c');
    if (pending == 2)
        check(input[at + 1] == '0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The front of the input says how the rest is split.
    std::vector<std::size_t> splits;
    for (int n = in.ConsumeIntegralInRange<int>(0, 8); n > 0; --n)
        splits.push_back(in.ConsumeIntegralInRange<std::size_t>(1, 64));
    const std::vector<std::uint8_t> input = in.ConsumeRemainingBytes<std::uint8_t>();

    RequestParser bytewise;
    std::vector<Event> one_by_one;
    for (std::uint8_t b : input)
        bytewise.feed(b, one_by_one);
    check_accounts_for(input, one_by_one, bytewise.pending());

    RequestParser chunked;
    std::vector<Event> in_chunks;
    std::size_t at = 0;
    for (std::size_t k = 0; at < input.size(); ++k) {
        const std::size_t left = input.size() - at;
        const std::size_t n = splits.empty() ? left : std::min(splits[k % splits.size()], left);
        chunked.feed(input.data() + at, n, in_chunks);
        at += n;
    }
    check(same(one_by_one, in_chunks));
    check(bytewise.pending() == chunked.pending());
    return 0;
}
