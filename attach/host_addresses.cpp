#include "attach/host_addresses.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace qm384::attach {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// One connection, closed at once: whether the address takes it within `bound`.
error_code try_connect(const tcp::endpoint &endpoint, std::chrono::milliseconds bound) {
    asio::io_context io;
    tcp::socket socket(io);
    asio::steady_timer timer(io, bound);
    error_code result = asio::error::timed_out;
    socket.async_connect(endpoint, [&](error_code ec) {
        result = ec;
        timer.cancel();
    });
    timer.async_wait([&](error_code ec) {
        if (!ec)
            socket.close();
    });
    io.run();
    if (result == asio::error::operation_aborted)
        result = asio::error::timed_out;
    return result;
}

} // namespace

HostAddresses resolve_host(const std::string &host, std::uint16_t port) {
    asio::io_context io;
    tcp::resolver resolver(io);
    error_code ec;
    const auto found =
        resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
    HostAddresses result;
    if (ec) {
        result.failure = "cannot find the host " + host + ": " + ec.message();
        return result;
    }
    for (const auto &entry : found)
        result.addresses.push_back(entry.endpoint().address().to_string());
    if (result.addresses.empty())
        result.failure = "cannot find the host " + host + ": it has no address";
    return result;
}

Reached first_reachable(const HostAddresses &host, std::uint16_t port,
                        std::chrono::milliseconds each, const std::function<bool()> &go_on) {
    Reached reached{{}, host.failure};
    for (const std::string &address : host.addresses) {
        if (!go_on())
            break;
        error_code ec;
        const tcp::endpoint endpoint(asio::ip::make_address(address, ec), port);
        if (!ec)
            ec = try_connect(endpoint, each);
        if (!ec) {
            reached.address = address;
            reached.failure.clear();
            return reached;
        }
        reached.failure += (reached.failure.empty() ? "" : "; ") + address + ": " + ec.message();
    }
    return reached;
}

} // namespace qm384::attach
