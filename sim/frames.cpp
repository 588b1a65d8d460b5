#include "sim/frames.h"

namespace qm384::sim {

std::uint8_t check_byte(const std::uint8_t *bytes, std::size_t n) {
    std::uint8_t sum = 0;
    for (std::size_t k = 0; k < n; ++k)
        sum = static_cast<std::uint8_t>(sum + bytes[k]);
    return sum;
}

std::vector<std::uint8_t> build_reply(Request request, const Values &values) {
    std::vector<std::uint8_t> frame;
    frame.reserve(all_reply_size);
    // High byte first: 0x1234 becomes 12 34, and alone in a frame it gets the check byte 46 (hex).
    const auto put = [&frame](std::uint16_t v) {
        frame.push_back(static_cast<std::uint8_t>(v >> 8));
        frame.push_back(static_cast<std::uint8_t>(v & 0xFF));
    };
    if (request.all()) {
        for (std::uint16_t v : values)
            put(v);
    } else {
        put(values[static_cast<std::size_t>(request.channel() - 1)]);
    }
    frame.push_back(check_byte(frame.data(), frame.size()));
    return frame;
}

void RequestParser::feed(std::uint8_t byte, std::vector<Event> &out) {
    const auto drop_held = [&] {
        if (held_ >= 1)
            out.push_back({Event::stray, 'c'});
        if (held_ >= 2)
            out.push_back({Event::stray, '0'});
        held_ = 0;
    };
    if (held_ == 2 && byte >= '1' && byte <= '9') {
        out.push_back({Event::request, byte});
        held_ = 0;
        return;
    }
    if (held_ == 1 && byte == '0') {
        held_ = 2;
        return;
    }
    // The held bytes are given up before this one is looked at, as it may begin a new request:
    // "c0c05" gives stray c, stray 0, then request 5.
    drop_held();
    if (byte == 'c')
        held_ = 1;
    else
        out.push_back({Event::stray, byte});
}

void RequestParser::feed(const std::uint8_t *bytes, std::size_t n, std::vector<Event> &out) {
    for (std::size_t k = 0; k < n; ++k)
        feed(bytes[k], out);
}

} // namespace qm384::sim
