// The frames every contender and responder agree on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

constexpr std::uint8_t all_request[3] = {'c', '0', '9'};
constexpr std::size_t all_reply_size = 17;
constexpr std::size_t single_reply_size = 3;

// Channel values 1 to 8 and their check byte: no byte a terminal would treat specially.
constexpr std::uint8_t all_reply[all_reply_size] = {0, 1, 0, 2, 0, 3, 0, 4,   0,
                                                    5, 0, 6, 0, 7, 0, 8, 0x24};
constexpr std::uint8_t single_reply[single_reply_size] = {0, 1, 1};

// True when the last byte is the 8-bit sum of the others.
inline bool check_byte_matches(const std::uint8_t *reply, std::size_t size) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; ++i)
        sum = static_cast<std::uint8_t>(sum + reply[i]);
    return sum == reply[size - 1];
}

} // namespace bench
