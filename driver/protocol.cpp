#include "driver/protocol.h"

namespace qm384::protocol {
namespace {

constexpr std::uint8_t all_channels_digit = '9';

void fill_request(std::uint8_t digit, std::uint8_t (&request)[request_size]) {
    request[0] = 'c';
    request[1] = '0';
    request[2] = digit;
}

} // namespace

bool channel_request(std::uint8_t channel, std::uint8_t (&request)[request_size]) {
    if (channel < 1 || channel > channel_count)
        return false;
    fill_request(static_cast<std::uint8_t>('0' + channel), request);
    return true;
}

void all_channels_request(std::uint8_t (&request)[request_size]) {
    fill_request(all_channels_digit, request);
}

bool check_byte_matches(const std::uint8_t *reply, std::size_t size) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; ++i)
        sum = static_cast<std::uint8_t>(sum + reply[i]);
    // size must be at least 1, since the last byte is read even when the loop adds nothing.
    return sum == reply[size - 1];
}

std::int16_t value_at(const std::uint8_t *reply, std::size_t k) {
    const std::uint8_t *bytes = reply + 2 * k;
    // Bytes FF FE form 0xFFFE, which reads as -2.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
}

} // namespace qm384::protocol
