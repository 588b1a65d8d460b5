// The protocol's bytes, driven directly by fuzzed input: a channel number and a reply of either
// length. Whatever comes, the request is "c0" and the channel's digit for channels 1 to 8 and
// nothing otherwise, the check byte is accepted exactly when it is the 8-bit sum of the bytes
// before it, and each value is the big-endian pair read as a signed 16-bit number.
#include "driver/protocol.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace qm384::protocol;

void check(bool ok) {
    if (!ok)
        std::abort();
}

void check_request(std::uint8_t channel) {
    std::uint8_t request[request_size] = {0xEE, 0xEE, 0xEE};
    const bool valid = channel >= 1 && channel <= 8;
    check(channel_request(channel, request) == valid);
    if (valid) {
        check(request[0] == 'c' && request[1] == '0' && request[2] == '0' + channel);
    } else {
        check(request[0] == 0xEE && request[1] == 0xEE && request[2] == 0xEE);
    }
}

void check_reply(const std::vector<std::uint8_t> &reply) {
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < reply.size(); ++i)
        sum += reply[i];
    check(check_byte_matches(reply.data(), reply.size()) == (sum % 256 == reply.back()));
    for (std::size_t k = 0; 2 * k + 1 < reply.size() - 1; ++k) {
        const int pattern = reply[2 * k] * 256 + reply[2 * k + 1];
        check(value_at(reply.data(), k) == (pattern < 32768 ? pattern : pattern - 65536));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    check_request(in.ConsumeIntegral<std::uint8_t>());
    std::uint8_t request[request_size];
    all_channels_request(request);
    check(request[0] == 'c' && request[1] == '0' && request[2] == '9');
    const std::size_t reply_size = in.ConsumeBool() ? all_reply_size : single_reply_size;
    std::vector<std::uint8_t> reply = in.ConsumeBytes<std::uint8_t>(reply_size);
    if (reply.size() == reply_size)
        check_reply(reply);
    return 0;
}
