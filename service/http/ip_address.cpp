#include "service/http/ip_address.h"

// The BSD socket calls under their two sets of headers; the code below is the same.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socket_length = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
using socket_length = socklen_t;
#endif

#include <algorithm>
#include <cstring>
#include <string>

namespace qm384::service::http {
namespace {

std::optional<IpAddress> parse(int family, std::string_view text) {
    IpAddress a;
    a.v6 = family == AF_INET6;
    if (inet_pton(family, std::string(text).c_str(), a.bytes.data()) != 1)
        return std::nullopt;
    return a;
}

// ::ffff:a.b.c.d: an IPv4 address as an IPv6 socket sees it.
bool v4_mapped(const IpAddress &a) {
    static constexpr std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return a.v6 && std::equal(prefix, prefix + 12, a.bytes.begin());
}

} // namespace

bool operator==(const IpAddress &a, const IpAddress &b) {
    return a.v6 == b.v6 && a.bytes == b.bytes;
}

std::optional<IpAddress> parse_ipv4(std::string_view text) {
    return parse(AF_INET, text);
}

std::optional<IpAddress> parse_ipv6(std::string_view text) {
    return parse(AF_INET6, text);
}

bool is_loopback(const IpAddress &a) {
    if (!a.v6)
        return a.bytes[0] == 127;
    if (v4_mapped(a))
        return a.bytes[12] == 127;
    static constexpr std::uint8_t one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::equal(one, one + 16, a.bytes.begin());
}

bool is_unspecified(const IpAddress &a) {
    const auto end = a.bytes.begin() + (a.v6 ? 16 : 4);
    return std::all_of(a.bytes.begin(), end, [](std::uint8_t b) { return b == 0; });
}

std::optional<SocketAddress> socket_address(std::uintptr_t socket) {
    sockaddr_storage storage{};
    socket_length length = sizeof storage;
    if (getsockname(static_cast<decltype(::socket(0, 0, 0))>(socket),
                    reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return std::nullopt;
    SocketAddress out;
    if (storage.ss_family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, &storage, sizeof in);
        std::memcpy(out.ip.bytes.data(), &in.sin_addr, 4);
        out.port = ntohs(in.sin_port);
    } else if (storage.ss_family == AF_INET6) {
        sockaddr_in6 in{};
        std::memcpy(&in, &storage, sizeof in);
        out.ip.v6 = true;
        std::memcpy(out.ip.bytes.data(), &in.sin6_addr, 16);
        out.port = ntohs(in.sin6_port);
    } else {
        return std::nullopt;
    }
    return out;
}

} // namespace qm384::service::http
