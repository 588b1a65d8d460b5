// The measurement protocol as bytes alone: a 3-byte request, then a fixed-length reply whose
// last byte is the 8-bit sum of the others. Nothing here touches a port.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm384::protocol {

constexpr std::size_t request_size = 3;
constexpr std::size_t channel_count = 8;
constexpr std::size_t single_reply_size = 3;
constexpr std::size_t all_reply_size = 2 * channel_count + 1;

// "c01" to "c08" for channels 1 to 8; false, and request untouched, for any other channel.
bool channel_request(std::uint8_t channel, std::uint8_t (&request)[request_size]);

// "c09".
void all_channels_request(std::uint8_t (&request)[request_size]);

// Whether the last of size bytes is the sum of the others, kept in 8 bits.
bool check_byte_matches(const std::uint8_t *reply, std::size_t size);

// Value k of a checked reply: two bytes, high first, as the 16-bit two's-complement pattern
// they form.
std::int16_t value_at(const std::uint8_t *reply, std::size_t k);

} // namespace qm384::protocol
