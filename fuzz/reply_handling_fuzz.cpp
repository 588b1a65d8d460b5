// Both reads, driven through the recording fake of the platform layer by a
// fuzzed script: which read, which channel, what arrives in each ReadFile and
// which transfer fails. Whatever comes, result, error code and outputs agree:
// values only on success and then all of them, the error byte always, and
// nothing outside the caller's buffers.
#include "fake_platform.h"
#include "qm384.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t guard = 0xA5;
constexpr std::uint8_t error_unset = 0xEE;
constexpr std::size_t guard_size = 16;

// The caller's buffer between guard bytes, prefilled with a pattern no read writes.
template <std::size_t N> struct Guarded {
    std::array<std::uint8_t, guard_size> before;
    std::array<std::int16_t, N> values;
    std::array<std::uint8_t, guard_size> after;
    std::uint8_t error_before;
    std::uint8_t error;
    std::uint8_t error_after;

    Guarded() {
        before.fill(guard);
        after.fill(guard);
        values.fill(0x5A5A);
        error_before = error_after = guard;
        error = error_unset;
    }
    bool guards_intact() const {
        for (std::size_t k = 0; k < guard_size; ++k) {
            if (before[k] != guard || after[k] != guard)
                return false;
        }
        return error_before == guard && error_after == guard;
    }
};

void check(bool ok) {
    if (!ok)
        std::abort();
}

enum class Transfer { fine, write_fails, read_fails };

// What the platform does for the next exchange: whether a transfer fails, and
// the chunks that arrive meanwhile. Each ReadFile takes the oldest chunk
// waiting (cut to the size it asks for); the rest wait for later reads.
struct Script {
    Transfer transfer;
    std::vector<std::vector<std::uint8_t>> chunks;
};

using Chunks = std::deque<std::vector<std::uint8_t>>;

Script take_script(FuzzedDataProvider &in) {
    Script s;
    s.transfer = in.PickValueInArray({Transfer::fine, Transfer::fine, Transfer::fine,
                                      Transfer::write_fails, Transfer::read_fails});
    // No empty chunk: the fake copies from an empty vector's null data (undefined
    // behaviour in the fake, not in the library); no chunk at all reads nothing.
    for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
        std::vector<std::uint8_t> chunk =
            in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(1, 20));
        if (!chunk.empty())
            s.chunks.push_back(std::move(chunk));
    }
    return s;
}

void arrange(const Script &s) {
    fake::Platform &p = fake::platform();
    p.replies.insert(p.replies.end(), s.chunks.begin(), s.chunks.end());
    if (s.transfer == Transfer::write_fails)
        fake::fail("WriteFile");
    if (s.transfer == Transfer::read_fails)
        fake::fail("ReadFile");
}

// The code an exchange must end with; `read` gets the chunk its ReadFile takes.
std::uint8_t expected_code(const Script &s, bool port_held, std::size_t size, Chunks &waiting,
                           std::vector<std::uint8_t> &read) {
    if (!port_held || s.transfer == Transfer::write_fails)
        return QM384_TX_ERROR;
    if (s.transfer == Transfer::read_fails || waiting.empty())
        return QM384_RX_ERROR;
    read = waiting.front();
    waiting.pop_front();
    if (read.size() < size)
        return QM384_RX_ERROR;
    std::uint8_t sum = 0;
    for (std::size_t k = 0; k + 1 < size; ++k)
        sum = static_cast<std::uint8_t>(sum + read[k]);
    return sum == read[size - 1] ? QM384_NO_ERROR : QM384_CONTROL_SUM_ERROR;
}

std::vector<std::string> expected_calls(const Script &s, bool port_held, char digit,
                                        std::size_t size) {
    if (!port_held)
        return {};
    std::vector<std::string> calls = {std::string("WriteFile(port, \"c0") + digit + "\", null)"};
    if (s.transfer != Transfer::write_fails)
        calls.push_back("ReadFile(port, " + std::to_string(size) + ", null)");
    return calls;
}

std::int16_t value_at(const std::vector<std::uint8_t> &bytes, std::size_t k) {
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(bytes[2 * k] << 8 | bytes[2 * k + 1]));
}

// Runs one read and checks everything the caller can see of it.
template <std::size_t N, class Read>
void exchange(const Script &s, bool port_held, char digit, std::uint8_t channel, Chunks &waiting,
              Read read) {
    constexpr std::size_t size = 2 * N + 1;
    const bool valid_channel = N == 8 || (channel >= 1 && channel <= 8);
    arrange(s);
    waiting.insert(waiting.end(), s.chunks.begin(), s.chunks.end());
    Guarded<N> out;
    const int result = read(out);

    std::vector<std::uint8_t> taken;
    const std::uint8_t code = valid_channel ? expected_code(s, port_held, size, waiting, taken)
                                            : QM384_PARAMETERS_VALUE_ERROR;
    check(out.guards_intact());
    check(out.error == code);
    check(result == (code == QM384_NO_ERROR ? 1 : 0));
    for (std::size_t k = 0; k < N; ++k)
        check(out.values[k] == (result ? value_at(taken, k) : 0x5A5A));
    check(fake::platform().calls ==
          (valid_channel ? expected_calls(s, port_held, digit, size) : std::vector<std::string>{}));
    check(fake::platform().replies == waiting);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fake::reset();
    bool port_held = false;
    Chunks waiting;
    while (in.remaining_bytes() > 0) {
        // Each step sees only its own calls, counted from one.
        fake::platform().calls.clear();
        fake::platform().failing_call.clear();
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            port_held = QM384_Open(7, in.ConsumeIntegral<std::uint16_t>()) == 1;
            check(port_held);
            break;
        case 1:
            check(QM384_Close() == (port_held ? 1 : 0));
            port_held = false;
            break;
        case 2:
        case 3:
        case 4: {
            const std::uint8_t channel = in.ConsumeIntegral<std::uint8_t>();
            const Script s = take_script(in);
            exchange<1>(s, port_held, static_cast<char>('0' + channel), channel, waiting,
                        [channel](Guarded<1> &out) {
                            return QM384_Read_Channel(channel, out.values.data(), &out.error);
                        });
            break;
        }
        default: {
            const Script s = take_script(in);
            exchange<8>(s, port_held, '9', 0, waiting, [](Guarded<8> &out) {
                return QM384_Read_All_Channel(out.values.data(), &out.error);
            });
            break;
        }
        }
    }
    // Nothing held or kept into the next input, which the fuzzer's leak check would see.
    QM384_Close();
    fake::reset();
    return 0;
}
