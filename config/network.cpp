#include "config/network.h"

#include <algorithm>
#include <vector>

namespace qm384::config {
namespace {

using V4 = std::array<std::uint8_t, 4>;

// A dotted quad: four numbers 0-255 without leading zeros.
std::optional<V4> parse_v4(std::string_view t) {
    V4 out{};
    std::size_t i = 0;
    for (std::size_t part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= t.size() || t[i] != '.')
                return std::nullopt;
            ++i;
        }
        const std::size_t start = i;
        unsigned value = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9' && i - start < 3)
            value = value * 10 + static_cast<unsigned>(t[i++] - '0');
        const std::size_t digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && t[start] == '0'))
            return std::nullopt;
        out[part] = static_cast<std::uint8_t>(value);
    }
    if (i != t.size())
        return std::nullopt;
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The 16-bit groups of one side of "::"; the last one may be a dotted quad.
bool groups(std::string_view part, bool last, std::vector<std::uint16_t> &out) {
    if (part.empty())
        return true;
    std::size_t i = 0;
    while (true) {
        const std::size_t colon = part.find(':', i);
        const std::string_view group = part.substr(i, colon == part.npos ? part.npos : colon - i);
        if (colon == part.npos && last && group.find('.') != group.npos) {
            const std::optional<V4> v4 = parse_v4(group);
            if (!v4)
                return false;
            out.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
            out.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
            return true;
        }
        if (group.empty() || group.size() > 4)
            return false;
        unsigned value = 0;
        for (const char c : group) {
            const int d = hex_digit(c);
            if (d < 0)
                return false;
            value = value * 16 + static_cast<unsigned>(d);
        }
        out.push_back(static_cast<std::uint16_t>(value));
        if (colon == part.npos)
            return true;
        i = colon + 1;
    }
}

std::optional<std::array<std::uint8_t, 16>> parse_v6(std::string_view t) {
    std::vector<std::uint16_t> head, tail;
    const std::size_t gap = t.find("::");
    if (gap == t.npos) {
        if (!groups(t, true, head) || head.size() != 8)
            return std::nullopt;
    } else {
        if (t.find("::", gap + 1) != t.npos || !groups(t.substr(0, gap), false, head) ||
            !groups(t.substr(gap + 2), true, tail) || head.size() + tail.size() > 7)
            return std::nullopt;
    }
    std::array<std::uint8_t, 16> out{};
    const auto put = [&](std::size_t group, std::uint16_t value) {
        out[2 * group] = static_cast<std::uint8_t>(value >> 8);
        out[2 * group + 1] = static_cast<std::uint8_t>(value);
    };
    for (std::size_t k = 0; k < head.size(); ++k)
        put(k, head[k]);
    for (std::size_t k = 0; k < tail.size(); ++k)
        put(8 - tail.size() + k, tail[k]);
    return out;
}

bool v4_mapped(const std::array<std::uint8_t, 16> &b) {
    return std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; }) &&
           b[10] == 0xff && b[11] == 0xff;
}

} // namespace

std::optional<Network> parse_network(std::string_view text) {
    const std::size_t slash = text.find('/');
    const std::string_view address = text.substr(0, slash);
    Network n;
    n.v6 = address.find(':') != address.npos;
    if (n.v6) {
        const auto bytes = parse_v6(address);
        if (!bytes)
            return std::nullopt;
        n.bytes = *bytes;
    } else {
        const std::optional<V4> bytes = parse_v4(address);
        if (!bytes)
            return std::nullopt;
        std::copy(bytes->begin(), bytes->end(), n.bytes.begin());
    }
    const unsigned most = n.v6 ? 128 : 32;
    n.prefix = static_cast<std::uint8_t>(most);
    if (slash != text.npos) {
        const std::string_view digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        unsigned prefix = 0;
        for (const char c : digits)
            prefix = prefix * 10 + static_cast<unsigned>(c - '0');
        if (prefix > most)
            return std::nullopt;
        n.prefix = static_cast<std::uint8_t>(prefix);
    }
    return n;
}

bool in_network(const Network &network, bool v6, const std::array<std::uint8_t, 16> &bytes) {
    std::array<std::uint8_t, 16> address = bytes;
    if (v6 && !network.v6 && v4_mapped(bytes)) {
        std::copy(bytes.begin() + 12, bytes.end(), address.begin());
        v6 = false;
    }
    if (v6 != network.v6)
        return false;
    const unsigned whole = network.prefix / 8, rest = network.prefix % 8;
    if (!std::equal(network.bytes.begin(), network.bytes.begin() + whole, address.begin()))
        return false;
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    return rest == 0 || (network.bytes[whole] & mask) == (address[whole] & mask);
}

bool is_loopback(const Network &a) {
    static const Network v4{false, {127}, 8};
    static const Network v6{true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128};
    return in_network(v4, a.v6, a.bytes) || in_network(v6, a.v6, a.bytes);
}

} // namespace qm384::config
