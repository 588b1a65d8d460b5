// The device side of the wire: requests parsed from the bytes the host sends,
// and the reply frames with their check byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm384::sim {

// Eight 16-bit patterns, channel 1 first, as they travel on the wire.
using Values = std::array<std::uint16_t, 8>;

constexpr std::size_t single_reply_size = 3;
constexpr std::size_t all_reply_size = 17;

// Sum of the bytes in 8 bits, with wrap-around.
std::uint8_t check_byte(const std::uint8_t *bytes, std::size_t n);

// One well-formed request: 'c' '0' and a digit, '1'..'8' for one channel, '9' for all.
struct Request {
    std::uint8_t digit;

    bool all() const { return digit == '9'; }
    int channel() const { return digit - '0'; } // 1..8; 9 for all
    std::array<std::uint8_t, 3> bytes() const { return {'c', '0', digit}; }
};

// The reply to a request: 3 bytes for one channel, 17 for all.
std::vector<std::uint8_t> build_reply(Request request, const Values &values);

// Turns the bytes the host sends into requests. A byte that cannot belong to a
// well-formed request is dropped as stray; a 'c' always starts a new request, so
// after junk the parser is back in step at the next "c0<digit>".
class RequestParser {
  public:
    struct Event {
        enum Kind { request, stray } kind;
        std::uint8_t byte; // the request's digit, or the dropped byte

        Request as_request() const { return Request{byte}; }
    };

    void feed(std::uint8_t byte, std::vector<Event> &out);
    void feed(const std::uint8_t *bytes, std::size_t n, std::vector<Event> &out);

    // Bytes of a request begun but not yet complete (0, 1 or 2).
    std::size_t pending() const { return held_; }

  private:
    std::size_t held_ = 0;
};

} // namespace qm384::sim
