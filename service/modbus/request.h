// A Modbus TCP request as it arrives: where one frame ends in what a client sent, and what
// the frame asks. Outside input: every length is checked against the frame before it is
// used, and nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm384::service::modbus {

// MBAP header: transaction (2), protocol 0 (2), length of what follows (2), unit (1).
constexpr std::size_t header_size = 7;
// The header and the largest PDU, 253 bytes.
constexpr std::size_t largest_frame = 260;

enum class Framing {
    incomplete, // not yet a whole frame: read on
    whole,      // a frame of `size` bytes starts the data
    broken,     // no Modbus TCP frame (protocol not 0, a length out of bounds): close
};

struct Frame {
    Framing framing = Framing::incomplete;
    std::size_t size = 0;
};

Frame frame_at(const std::uint8_t *data, std::size_t size);

// Exception codes of the protocol, and those a gateway adds.
enum Exception : std::uint8_t {
    no_exception = 0,
    illegal_function = 0x01,
    illegal_address = 0x02,
    illegal_value = 0x03,
    gateway_path = 0x0a,   // no such unit behind the gateway
    gateway_target = 0x0b, // the unit does not answer
};

enum class Kind {
    read_bits,
    read_registers,
    write,
    unknown, // a function this server does not have: exception 01
    invalid, // a function code of 0 or 0x80 and up: no request at all, the connection closes
};

struct Request {
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    std::uint8_t function = 0;
    Kind kind = Kind::invalid;
    std::uint16_t address = 0; // the first item read or written
    std::uint16_t count = 0;   // items read or written (a single write: 1)
    std::uint16_t value = 0;   // what a single write writes
    // What a well-formed request of this function cannot get past: an unknown function
    // (01), a length or count outside the protocol's bounds (03).
    Exception exception = no_exception;
};

// The request in a whole frame (see frame_at).
Request parse_request(const std::uint8_t *frame, std::size_t size);

} // namespace qm384::service::modbus
