#include "service/modbus/request.h"

namespace qm384::service::modbus {
namespace {

std::uint16_t word(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

} // namespace

Frame frame_at(const std::uint8_t *data, std::size_t size) {
    if (size >= 4 && word(data + 2) != 0)
        return {Framing::broken, 0};
    if (size < 6)
        return {Framing::incomplete, 0};
    // The unit and at least a function code; no more than the largest PDU.
    const std::size_t length = word(data + 4);
    if (length < 2 || length > largest_frame - 6)
        return {Framing::broken, 0};
    if (size < 6 + length)
        return {Framing::incomplete, 0};
    return {Framing::whole, 6 + length};
}

Request parse_request(const std::uint8_t *frame, std::size_t size) {
    Request r;
    r.transaction = word(frame);
    r.unit = frame[6];
    r.function = frame[7];
    if (r.function == 0 || r.function >= 0x80)
        return r;
    const std::uint8_t *data = frame + 8;
    const std::size_t n = size - 8;
    const auto range = [&](Kind kind, unsigned most) {
        r.kind = kind;
        if (n != 4)
            return void(r.exception = illegal_value);
        r.address = word(data);
        r.count = word(data + 2);
        if (r.count < 1 || r.count > most)
            r.exception = illegal_value;
    };
    switch (r.function) {
    case 0x01: // read coils
    case 0x02: // read discrete inputs
        range(Kind::read_bits, 2000);
        break;
    case 0x03: // read holding registers
    case 0x04: // read input registers
        range(Kind::read_registers, 125);
        break;
    case 0x05:   // write single coil: on (FF00) or off (0000)
    case 0x06: { // write single register
        r.kind = Kind::write;
        r.count = 1;
        const bool coil = r.function == 0x05;
        if (n != 4 || (coil && word(data + 2) != 0xff00 && word(data + 2) != 0)) {
            r.exception = illegal_value;
        } else {
            r.address = word(data);
            r.value = word(data + 2);
        }
        break;
    }
    case 0x0f:   // write multiple coils
    case 0x10: { // write multiple registers
        r.kind = Kind::write;
        const bool coils = r.function == 0x0f;
        if (n < 5) {
            r.exception = illegal_value;
            break;
        }
        r.address = word(data);
        r.count = word(data + 2);
        const unsigned most = coils ? 1968 : 123;
        const std::size_t bytes = coils ? (r.count + 7u) / 8u : 2u * r.count;
        if (r.count < 1 || r.count > most || data[4] != bytes || n != 5 + bytes)
            r.exception = illegal_value;
        break;
    }
    case 0x16: // mask write register
        r.kind = Kind::write;
        r.count = 1;
        if (n != 6)
            r.exception = illegal_value;
        else
            r.address = word(data);
        break;
    case 0x17: { // read/write multiple registers: the write decides
        r.kind = Kind::write;
        if (n < 9) {
            r.exception = illegal_value;
            break;
        }
        const unsigned read = word(data + 2), written = word(data + 6);
        r.address = word(data + 4);
        r.count = static_cast<std::uint16_t>(written);
        if (read < 1 || read > 125 || written < 1 || written > 121 || data[8] != 2 * written ||
            n != 9 + 2u * written)
            r.exception = illegal_value;
        break;
    }
    default:
        r.kind = Kind::unknown;
        r.exception = illegal_function;
        break;
    }
    return r;
}

} // namespace qm384::service::modbus
