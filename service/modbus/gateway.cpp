#include "service/modbus/gateway.h"

#include "service/http/listen_address.h"
#include "service/modbus/register_map.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <modbus.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

namespace qm384::service::modbus {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using SteadyClock = std::chrono::steady_clock;

struct GatewayState {
    GatewayState(config::Modbus s, std::vector<Unit> u, alarms::Board *a)
        : settings(std::move(s)), units(std::move(u)), alarms(a), acceptor(io), pause(io),
          work(asio::make_work_guard(io)) {}

    bool allowed(const asio::ip::address &peer) const;
    void accept();
    void admit(tcp::socket socket);
    // Answers one whole frame on the socket; false: the connection is to be closed.
    bool answer(tcp::socket &socket, const std::uint8_t *frame, std::size_t size);

    config::Modbus settings;
    std::vector<Unit> units;
    alarms::Board *alarms;
    asio::io_context io;
    tcp::acceptor acceptor;
    asio::steady_timer pause; // after a failed accept (no descriptor left), before the next
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread thread;
    // Builds each answer and sends it on the client's socket; only the gateway's thread uses it.
    modbus_t *replies = nullptr;
    std::string listen;
    std::atomic<std::uint64_t> clients{0};
    std::atomic<std::uint64_t> refused{0};
    std::array<std::atomic<std::uint64_t>, counted_functions.size() + 1> requests{};
    std::array<std::atomic<std::uint64_t>, counted_exceptions.size()> exceptions{};
};

namespace {

// One client: its bytes up to one whole frame, and the deadline that applies now.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(GatewayState &gateway, tcp::socket socket)
        : gateway_(gateway), socket_(std::move(socket)), timer_(gateway.io) {}

    void start() {
        arm();
        read();
    }

  private:
    void read() {
        socket_.async_read_some(
            asio::buffer(buffer_.data() + filled_, buffer_.size() - filled_),
            [self = shared_from_this()](error_code e, std::size_t n) { self->received(e, n); });
    }

    void received(error_code e, std::size_t n) {
        if (e || closed_)
            return close();
        if (filled_ == 0)
            started_ = SteadyClock::now();
        filled_ += n;
        while (filled_ > 0) {
            const Frame f = frame_at(buffer_.data(), filled_);
            if (f.framing == Framing::broken)
                return close();
            if (f.framing == Framing::incomplete)
                break;
            if (!gateway_.answer(socket_, buffer_.data(), f.size))
                return close();
            std::memmove(buffer_.data(), buffer_.data() + f.size, filled_ - f.size);
            filled_ -= f.size;
            started_ = SteadyClock::now();
        }
        arm();
        read();
    }

    // Idle: the next request may take its time; under way: it must be whole soon. The timer
    // is set again only when the deadline comes nearer: one that moved on is found when the
    // timer wakes, which saves a timer call on every request.
    void arm() {
        deadline_ = filled_ == 0 ? SteadyClock::now() + idle_limit : started_ + request_limit;
        if (waiting_ && timer_.expiry() <= deadline_)
            return;
        waiting_ = true;
        timer_.expires_at(deadline_); // a wait under way ends as aborted
        timer_.async_wait([self = shared_from_this()](error_code e) {
            if (e == asio::error::operation_aborted)
                return;
            self->waiting_ = false;
            if (self->closed_)
                return;
            if (SteadyClock::now() >= self->deadline_)
                return self->close();
            self->arm();
        });
    }

    void close() {
        if (closed_)
            return;
        closed_ = true;
        --gateway_.clients;
        error_code ignored;
        socket_.close(ignored);
        timer_.cancel();
    }

    GatewayState &gateway_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::array<std::uint8_t, largest_frame> buffer_{};
    std::size_t filled_ = 0;
    SteadyClock::time_point started_; // the first byte of the request under way
    SteadyClock::time_point deadline_;
    bool waiting_ = false; // for the timer
    bool closed_ = false;
};

std::string endpoint_text(const tcp::endpoint &e) {
    const std::string host = e.address().to_string();
    return (e.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(e.port());
}

} // namespace

bool GatewayState::allowed(const asio::ip::address &peer) const {
    config::Network address;
    address.v6 = peer.is_v6();
    if (address.v6) {
        const auto bytes = peer.to_v6().to_bytes();
        std::copy(bytes.begin(), bytes.end(), address.bytes.begin());
    } else {
        const auto bytes = peer.to_v4().to_bytes();
        std::copy(bytes.begin(), bytes.end(), address.bytes.begin());
    }
    if (settings.allow.empty())
        return config::is_loopback(address);
    for (const config::Network &n : settings.allow)
        if (config::in_network(n, address.v6, address.bytes))
            return true;
    return false;
}

void GatewayState::accept() {
    acceptor.async_accept([this](error_code e, tcp::socket socket) {
        if (e == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (!e) {
            admit(std::move(socket));
            return accept();
        }
        pause.expires_after(std::chrono::milliseconds(100));
        pause.async_wait([this](error_code waited) {
            if (!waited)
                accept();
        });
    });
}

void GatewayState::admit(tcp::socket socket) {
    error_code e;
    const tcp::endpoint peer = socket.remote_endpoint(e);
    if (e || !allowed(peer.address()) || clients >= most_clients) {
        ++refused;
        socket.close(e);
        return;
    }
    // Answers go out at once, and a client that does not take them is closed rather than
    // waited for.
    socket.set_option(tcp::no_delay(true), e);
    socket.non_blocking(true, e);
    ++clients;
    std::make_shared<Session>(*this, std::move(socket))->start();
}

bool GatewayState::answer(tcp::socket &socket, const std::uint8_t *frame, std::size_t size) {
    const Request r = parse_request(frame, size);
    if (r.kind == Kind::invalid)
        return false;
    ++requests[function_slot(r.function)];
    std::optional<UnitState> unit;
    for (const Unit &u : units) {
        if (u.id == r.unit)
            unit = unit_state(u.converter->feed.status(), u.converter->info.named,
                              settings.word_order, std::chrono::system_clock::now());
    }
    std::vector<std::uint8_t> bits = alarms ? alarms->raised_bits() : std::vector<std::uint8_t>{};
    const Exception e = check(r, unit ? &*unit : nullptr, settings.allow_ack, bits.size());
    modbus_set_socket(replies, static_cast<int>(socket.native_handle()));
    if (e != no_exception) {
        ++exceptions[exception_slot(e)];
        return modbus_reply_exception(replies, frame, e) > 0;
    }
    // A coil set acknowledges its alarm (one that is neither active nor latched, or acknowledged
    // already, stays as it is); clearing one does nothing. The answer echoes the request.
    if (r.kind == Kind::write && r.value == 0xff00)
        alarms->acknowledge_at(r.address);
    modbus_mapping_t map{};
    map.nb_input_registers = map.nb_registers = static_cast<int>(register_count);
    map.tab_input_registers = map.tab_registers = unit->registers.data();
    map.nb_input_bits = map.nb_bits = static_cast<int>(bits.size());
    map.tab_input_bits = map.tab_bits = bits.data();
    return modbus_reply(replies, frame, static_cast<int>(size), &map) > 0;
}

Gateway::Gateway(config::Modbus settings, std::vector<Unit> units, alarms::Board *alarms)
    : state_(std::make_unique<GatewayState>(std::move(settings), std::move(units), alarms)) {}

Gateway::~Gateway() {
    stop();
    if (state_->replies != nullptr)
        modbus_free(state_->replies);
}

std::string Gateway::start() {
    GatewayState &s = *state_;
    const std::optional<http::ListenAddress> listen = http::parse_listen_address(s.settings.listen);
    if (!listen)
        return "[modbus] listen " + s.settings.listen + " is not HOST:PORT";
    s.replies = modbus_new_tcp(nullptr, 0);
    if (s.replies == nullptr)
        return std::string("cannot start Modbus: ") + modbus_strerror(errno);
    error_code e;
    tcp::resolver resolver(s.io);
    const auto found = resolver.resolve(listen->host, std::to_string(listen->port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, e);
    if (e || found.empty())
        return "[modbus] listen " + s.settings.listen + ": no such address here";
    const tcp::endpoint at = found.begin()->endpoint();
    s.acceptor.open(at.protocol(), e);
    if (!e)
        s.acceptor.set_option(tcp::acceptor::reuse_address(true), e);
    if (!e)
        s.acceptor.bind(at, e);
    if (!e)
        s.acceptor.listen(asio::socket_base::max_listen_connections, e);
    if (e)
        return "cannot listen for Modbus on " + s.settings.listen + ": " + e.message() +
               " (the port is taken, or the address is not this machine's)";
    s.listen = endpoint_text(s.acceptor.local_endpoint(e));
    s.accept();
    s.thread = std::thread([&s] { s.io.run(); });
    return "";
}

void Gateway::stop() {
    GatewayState &s = *state_;
    if (!s.thread.joinable())
        return;
    asio::post(s.io, [&s] {
        error_code ignored;
        s.acceptor.close(ignored);
        s.pause.cancel();
        s.work.reset();
        s.io.stop();
    });
    s.thread.join();
}

Counts Gateway::counts() const {
    const GatewayState &s = *state_;
    Counts c;
    c.listen = s.listen;
    c.clients = s.clients;
    c.refused = s.refused;
    for (std::size_t k = 0; k < c.requests.size(); ++k)
        c.requests[k] = s.requests[k];
    for (std::size_t k = 0; k < c.exceptions.size(); ++k)
        c.exceptions[k] = s.exceptions[k];
    return c;
}

} // namespace qm384::service::modbus
