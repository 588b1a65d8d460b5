#include "service/http/server.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sstream>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The Windows builds have no TLS library.
#ifdef QM384_TLS
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#endif

namespace qm384::service::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

constexpr std::size_t line_limit = 8 * 1024;
constexpr std::size_t header_limit = 16 * 1024;
constexpr std::size_t body_limit = 4 * 1024;
// What one connection may hold of a request; the parser refuses before it is full.
constexpr std::size_t buffer_limit = line_limit + header_limit + body_limit + 4096;

constexpr auto request_time = 10s;   // from the moment a request is awaited to its end
constexpr auto idle_time = 5s;       // keep-alive, waiting for the next request
constexpr auto write_time = 10s;     // a reply, or one write of a stream
constexpr auto linger_time = 1s;     // reading what a refused client still sends
constexpr auto accept_pause = 100ms; // out of descriptors: the backlog waits
// Readings faster than this apart go out together: one write and one wake of the loop for
// several, where each costs more than the reading itself.
constexpr auto gather_time = 2ms;
// A reply body this big leaves memory that glibc keeps unless asked to give it back.
constexpr std::size_t big_body = 1 << 20;
// What the writes under way may hold in all: a few dozen of the biggest bodies (a full history
// is about 2.5 MB), far below what a small machine can spare; clients that do not read cannot
// make it more.
constexpr std::size_t write_budget = 64u << 20;
// A write that has not moved for this long has a client that does not read: one that reads
// takes some of it at every round trip.
constexpr auto stalled_time = 1s;
constexpr auto budget_check_period = 100ms;
// Threads for big bodies: the serving thread keeps a core of a small machine. How many may be
// made or wait at once: a page asks for every converter's history together; one that waits
// holds no body yet.
constexpr std::size_t builder_threads = 2;
constexpr std::size_t builds_at_once = 32;

HttpResponse plain(http::status status, unsigned version, std::string text) {
    HttpResponse res{status, version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.body() = std::move(text);
    return res;
}

HttpResponse busy(unsigned version) {
    HttpResponse res = plain(http::status::service_unavailable, version,
                             "This server is making as many big replies as it may; try again "
                             "in a moment.\n");
    res.set(http::field::retry_after, "1");
    return res;
}

// Refused for its size: the request line, or the headers after it.
http::status oversize_status(std::string_view received) {
    const std::size_t end = received.find("\r\n");
    return end == std::string_view::npos || end > line_limit
               ? http::status::uri_too_long
               : http::status::request_header_fields_too_large;
}

void count_up(std::map<asio::ip::address, std::size_t> &counts, const asio::ip::address &a) {
    ++counts[a];
}

void count_down(std::map<asio::ip::address, std::size_t> &counts, const asio::ip::address &a) {
    const auto found = counts.find(a);
    if (found != counts.end() && --found->second == 0)
        counts.erase(found);
}

std::size_t count_of(const std::map<asio::ip::address, std::size_t> &counts,
                     const asio::ip::address &a) {
    const auto found = counts.find(a);
    return found == counts.end() ? 0 : found->second;
}

std::string chunk(const std::string &text) {
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", text.size());
    return size + text + "\r\n";
}

} // namespace

struct HttpServer::Tls {
#ifdef QM384_TLS
    asio::ssl::context context{asio::ssl::context::tls_server};
#endif
};

// One connection as the server sees it, whatever carries it.
class HttpServer::Connection : public std::enable_shared_from_this<Connection> {
  public:
    virtual ~Connection() = default;
    virtual void close() = 0;
    virtual void pump() = 0;
    virtual void recheck() = 0;
    const asio::ip::address &address() const { return address_; }

    // The write under way, as the server's budget counts it.
    struct Held {
        std::size_t bytes = 0;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point moved; // when it last took some
    } held;

  protected:
    asio::ip::address address_;
};

// Over a beast::tcp_stream, or TLS over one.
template <class Stream> class HttpServer::Session final : public Connection {
  public:
    template <class... Args>
    Session(HttpServer &server, Args &&...args)
        : server_(server), stream_(std::forward<Args>(args)...), wait_(stream_.get_executor()) {
        error_code ec;
        address_ = lowest().socket().remote_endpoint(ec).address();
        server_.sessions_.insert(this);
        count_up(server_.connections_from_, address_);
    }
    ~Session() override {
        server_.sessions_.erase(this);
        count_down(server_.connections_from_, address_);
        if (handshaking_)
            count_down(server_.handshakes_from_, address_);
    }

    void start() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            read_request(request_time);
        } else {
            lowest().expires_after(request_time);
            handshaking_ = true;
            count_up(server_.handshakes_from_, address_);
            stream_.async_handshake(Stream::server, [self = shared()](error_code ec) {
                self->handshaking_ = false;
                count_down(self->server_.handshakes_from_, self->address_);
                if (ec || self->closed_)
                    return self->close();
                self->read_request(request_time);
            });
        }
    }

    void close() override {
        if (closed_)
            return;
        auto self = shared();
        closed_ = true;
        error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
        lowest().close();
        server_.release(*this);
        if (streaming_)
            server_.end_stream(*this);
        if (waiting_) {
            waiting_ = nullptr;
            wait_.cancel();
            server_.waiting_.erase(self);
        }
    }

    // A waiting reply asked again: written once it answers.
    void recheck() override { finish(false); }

    // A stream's news onto the wire, unless a write is under way: its end picks up
    // what came meanwhile.
    void pump() override {
        if (closed_ || writing_)
            return;
        const std::string text = source_();
        if (text.empty() && head_.empty())
            return;
        out_ = std::move(head_);
        head_.clear();
        if (!text.empty())
            out_ += chunked_ ? chunk(text) : text;
        writing_ = true;
        send(std::array<asio::const_buffer, 1>{asio::buffer(out_)},
             [self = shared()](error_code ec) {
                 self->writing_ = false;
                 self->lowest().expires_never();
                 if (ec || self->server_.stopping_)
                     return self->close();
                 self->pump();
             });
    }

  private:
    std::shared_ptr<Session> shared() {
        return std::static_pointer_cast<Session>(shared_from_this());
    }
    beast::tcp_stream &lowest() { return beast::get_lowest_layer(stream_); }

    // Onto the wire, held in the server's budget until it is done; `then` gets how it ended.
    template <class Buffers, class Then> void send(const Buffers &buffers, Then then) {
        server_.hold(*this, asio::buffer_size(buffers));
        lowest().expires_after(write_time);
        asio::async_write(
            stream_, buffers,
            [self = shared()](const error_code &ec, std::size_t sent) -> std::size_t {
                if (sent > self->held.sent) {
                    self->held.sent = sent;
                    self->held.moved = std::chrono::steady_clock::now();
                }
                return ec ? 0 : 64 * 1024;
            },
            [self = shared(), then = std::move(then)](error_code ec, std::size_t) mutable {
                self->server_.release(*self);
                then(ec);
            });
    }

    void read_request(std::chrono::seconds wait) {
        if (closed_ || server_.stopping_)
            return close();
        parser_.emplace();
        parser_->header_limit(line_limit + header_limit);
        parser_->body_limit(body_limit);
        lowest().expires_after(buffer_.size() ? request_time : wait);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared()](error_code ec, std::size_t n) { self->on_header(ec, n); });
    }

    void on_header(error_code ec, std::size_t consumed) {
        if (closed_)
            return;
        const unsigned version = 11; // not known yet for the first two
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            const auto data = buffer_.cdata();
            return refuse(oversize_status({static_cast<const char *>(data.data()), data.size()}),
                          version, "The request line or its headers are too long.\n");
        }
        if (ec == http::error::body_limit)
            return refuse(http::status::payload_too_large, version, "The body is too long.\n");
        if (ec)
            return close(); // gone, timed out, or not HTTP
        const auto &req = parser_->get();
        const std::size_t line = req.method_string().size() + req.target().size() + 11;
        if (line > line_limit)
            return refuse(http::status::uri_too_long, req.version(),
                          "The request line is too long.\n");
        if (consumed > line + header_limit)
            return refuse(http::status::request_header_fields_too_large, req.version(),
                          "The headers are too long.\n");
        const bool bodiless = req.method() == http::verb::get || req.method() == http::verb::head;
        if (!bodiless && !parser_->content_length() && !parser_->chunked())
            return refuse(http::status::length_required, req.version(),
                          "A request with a body says its length.\n");
        if (parser_->is_done())
            return answer();
        // A client that waits to hear that its body is wanted (curl, for bodies over 1 KiB).
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
            return asio::async_write(stream_, asio::buffer(go_on.data(), go_on.size()),
                                     [self = shared()](error_code ec, std::size_t) {
                                         if (ec || self->closed_)
                                             return self->close();
                                         self->read_body();
                                     });
        }
        read_body();
    }

    void read_body() {
        http::async_read(stream_, buffer_, *parser_, [self = shared()](error_code ec, std::size_t) {
            if (self->closed_)
                return;
            if (ec == http::error::body_limit)
                return self->refuse(http::status::payload_too_large, self->parser_->get().version(),
                                    "The body is too long.\n");
            if (ec)
                return self->close();
            self->answer();
        });
    }

    void answer() {
        lowest().expires_never();
        HttpRequest req = parser_->release();
        HttpReply reply = server_.handler_(req);
        const unsigned version = req.version() >= 11 ? 11 : 10;
        if (reply.waiting) {
            waiting_ = std::move(reply.waiting);
            waited_ = {version, req.keep_alive(), req.method() == http::verb::head};
            server_.waiting_.insert(shared());
            wait_.expires_at(reply.deadline);
            wait_.async_wait([self = shared()](error_code ec) {
                if (!ec)
                    self->finish(true);
            });
            return finish(false);
        }
        if (reply.build)
            return build(std::move(reply.build), version, req.keep_alive(),
                         req.method() == http::verb::head);
        if (!reply.stream) {
            const bool keep = req.keep_alive() && !server_.stopping_;
            return write(std::move(reply.response), version, keep,
                         req.method() == http::verb::head);
        }
        if (req.method() == http::verb::head)
            return write_stream_head(std::move(reply.response), version);
        if (!server_.admit_stream(*this))
            return write(plain(http::status::service_unavailable, version,
                               "This server serves as many live pages as it may; close one, "
                               "or try later.\n"),
                         version, false, false);
        streaming_ = true;
        source_ = std::move(reply.stream);
        HttpResponse &res = reply.response;
        res.version(version);
        chunked_ = version == 11;
        if (chunked_)
            res.chunked(true);
        else
            res.set(http::field::connection, "close");
        std::ostringstream header;
        header << res.base();
        head_ = header.str();
        pump();
    }

    // A stream's headers as GET would get them, and no body: the connection then ends, as the
    // body's end would have been the stream's.
    void write_stream_head(HttpResponse res, unsigned version) {
        res.version(version);
        if (version == 11)
            res.chunked(true);
        res.set(http::field::connection, "close");
        std::ostringstream header;
        header << res.base();
        out_ = header.str();
        lowest().expires_after(write_time);
        asio::async_write(stream_, asio::buffer(out_),
                          [self = shared()](error_code ec, std::size_t) {
                              if (ec || self->closed_)
                                  return self->close();
                              self->linger();
                          });
    }

    // Made by one of the builders, then written from this thread; 503 when they are full, or
    // when the budget is spent by the time its turn comes.
    void build(std::function<HttpResponse()> make, unsigned version, bool keep, bool head) {
        auto job = [self = shared(), make = std::move(make), version, keep, head,
                    running = asio::make_work_guard(server_.io_)] {
            const bool room = self->server_.may_build();
            HttpResponse res = room ? make() : busy(version);
            res.body().shrink_to_fit(); // held as long as a slow client takes: no room to spare
            asio::post(self->server_.io_, [self, res = std::move(res), version, keep = keep && room,
                                           head]() mutable {
                if (!self->closed_)
                    self->write(std::move(res), version, keep && !self->server_.stopping_, head);
            });
        };
        if (!server_.may_build() || !server_.builders_.offer(std::move(job)))
            write(busy(version), version, false, false);
    }

    void finish(bool last) {
        if (closed_ || !waiting_)
            return;
        std::optional<HttpResponse> res = waiting_(last);
        if (!res)
            return;
        waiting_ = nullptr;
        wait_.cancel();
        server_.waiting_.erase(shared());
        write(std::move(*res), waited_.version, waited_.keep && !server_.stopping_, waited_.head);
    }

    void write(HttpResponse res, unsigned version, bool keep, bool head) {
        response_ = std::move(res);
        response_.version(version);
        response_.keep_alive(keep);
        response_.prepare_payload();
        if (head)
            response_.body().clear(); // Content-Length as for GET
        std::ostringstream header;
        header << response_.base();
        out_ = header.str();
        const std::array<asio::const_buffer, 2> whole{asio::buffer(out_),
                                                      asio::buffer(response_.body())};
        send(whole, [self = shared(), keep](error_code ec) {
            self->release_response();
            if (self->closed_)
                return;
            if (ec)
                return self->close();
            if (!keep)
                return self->linger();
            self->read_request(idle_time);
        });
    }

    // Moved out, not assigned over: a string assigned a short one keeps its buffer.
    void release_response() {
        const bool big = std::exchange(response_, {}).body().capacity() >= big_body;
#ifdef __GLIBC__
        if (big)
            malloc_trim(0);
#else
        (void)big;
#endif
    }

    // Answered and closed. What the client still sends is read and dropped for a
    // moment: closing with it unread would reset the connection, and the client could
    // lose the answer.
    void refuse(http::status status, unsigned version, std::string text) {
        const unsigned v = version >= 11 ? 11 : 10;
        write(plain(status, v, std::move(text)), v, false, false);
    }

    void linger() {
        error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
        lowest().expires_after(linger_time);
        buffer_.clear();
        discard();
    }

    void discard() {
        stream_.async_read_some(asio::buffer(server_.discard_),
                                [self = shared()](error_code ec, std::size_t) {
                                    if (ec)
                                        return self->close();
                                    self->discard();
                                });
    }

    HttpServer &server_;
    Stream stream_;
    beast::flat_buffer buffer_{buffer_limit};
    std::optional<http::request_parser<http::string_body>> parser_;
    HttpResponse response_;
    StreamSource source_;
    WaitingReply waiting_;
    struct {
        unsigned version = 11;
        bool keep = false;
        bool head = false;
    } waited_;
    asio::steady_timer wait_;
    std::string head_; // a stream's header, until it goes out with the first write
    std::string out_;  // a stream's write under way
    bool chunked_ = false;
    bool writing_ = false;
    bool streaming_ = false;
    bool handshaking_ = false;
    bool closed_ = false;
};

HttpServer::HttpServer(HttpHandler handler, ClientLimits limits)
    : handler_(std::move(handler)), limits_(limits), builders_(builder_threads, builds_at_once) {}

HttpServer::~HttpServer() = default;

bool HttpServer::tls_built() {
#ifdef QM384_TLS
    return true;
#else
    return false;
#endif
}

Refusal HttpServer::use_tls(const std::string &certificate, const std::string &key) {
#ifdef QM384_TLS
    auto tls = std::make_unique<Tls>();
    tls->context.set_options(asio::ssl::context::default_workarounds |
                             asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                             asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    error_code ec;
    tls->context.use_certificate_chain(asio::buffer(certificate), ec);
    if (ec)
        return "the certificate: " + ec.message();
    tls->context.use_private_key(asio::buffer(key), asio::ssl::context::pem, ec);
    if (ec)
        return "the key: " + ec.message();
    tls_ = std::move(tls);
    return std::nullopt;
#else
    (void)certificate;
    (void)key;
    return "this build has no TLS library";
#endif
}

std::optional<SocketAddress> HttpServer::bind(const ListenAddress &address, std::string &why) {
    error_code ec;
    tcp::resolver resolver(io_);
    const auto found =
        resolver.resolve(address.host, std::to_string(address.port),
                         tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) {
        why = "cannot find the host " + address.host + " (" + ec.message() + ")";
        return std::nullopt;
    }
    for (const auto &entry : found) {
        acceptor_.open(entry.endpoint().protocol(), ec);
        if (ec) {
            why = ec.message();
            continue;
        }
#ifndef _WIN32
        // A port in TIME_WAIT from a run before; on Windows this option would take a
        // port that another program listens on.
        acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
        acceptor_.bind(entry.endpoint(), ec);
        if (!ec)
            acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) {
            accept();
            return socket_address(static_cast<std::uintptr_t>(acceptor_.native_handle()));
        }
        why = ec == asio::error::address_in_use        ? "the port is taken"
              : ec == std::errc::address_not_available ? "the address is not this machine's"
                                                       : ec.message();
        acceptor_.close(ec);
    }
    return std::nullopt;
}

void HttpServer::run() {
    io_.run();
}

void HttpServer::stop() {
    asio::post(io_, [this] {
        stopping_ = true;
        error_code ec;
        acceptor_.close(ec);
        accept_pause_.cancel();
        ticker_.cancel();
        gather_.cancel();
        budget_check_.cancel();
        const std::vector<Connection *> open(sessions_.begin(), sessions_.end());
        for (Connection *s : open)
            s->close();
    });
}

void HttpServer::wake_streams() {
    if (wake_posted_.exchange(true))
        return;
    asio::post(io_, [this] {
        const auto due = last_pump_ + gather_time;
        if (std::chrono::steady_clock::now() >= due)
            return pump_all();
        gather_.expires_at(due);
        gather_.async_wait([this](error_code ec) {
            if (!ec && !stopping_)
                pump_all();
        });
    });
}

void HttpServer::pump_all() {
    last_pump_ = std::chrono::steady_clock::now();
    wake_posted_ = false;
    const std::vector<std::shared_ptr<Connection>> now(streams_.begin(), streams_.end());
    for (const auto &s : now)
        s->pump();
    const std::vector<std::shared_ptr<Connection>> waiting(waiting_.begin(), waiting_.end());
    for (const auto &s : waiting)
        s->recheck();
}

void HttpServer::every(std::chrono::microseconds period, std::function<void()> tick) {
    tick_period_ = period;
    tick_ = std::move(tick);
    tick_later();
}

void HttpServer::tick_later() {
    ticker_.expires_after(tick_period_);
    ticker_.async_wait([this](error_code ec) {
        if (ec || stopping_)
            return;
        tick_();
        tick_later();
    });
}

void HttpServer::accept() {
    acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
        if (stopping_ || ec == asio::error::operation_aborted)
            return;
        if (ec) {
            accept_pause_.expires_after(accept_pause);
            accept_pause_.async_wait([this](error_code waited) {
                if (!waited && !stopping_)
                    accept();
            });
            return;
        }
        error_code peer_error;
        const asio::ip::address from = socket.remote_endpoint(peer_error).address();
        const bool room =
            !peer_error && sessions_.size() < limits_.connections &&
            count_of(connections_from_, from) < limits_.connections_per_address &&
            (!tls_ || count_of(handshakes_from_, from) < limits_.handshakes_per_address);
        if (room)
            start_session(std::move(socket));
        accept();
    });
}

void HttpServer::start_session(tcp::socket socket) {
    // A stream's small writes go out at once, not after the peer's delayed acknowledgement.
    error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    if (!tls_)
        return std::make_shared<Session<beast::tcp_stream>>(*this, std::move(socket))->start();
#ifdef QM384_TLS
    std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(socket),
                                                                    tls_->context)
        ->start();
#endif
}

bool HttpServer::admit_stream(Connection &session) {
    std::size_t &from = streams_from_[session.address()];
    if (streams_.size() >= limits_.total || from >= limits_.per_address) {
        if (from == 0)
            streams_from_.erase(session.address());
        return false;
    }
    ++from;
    streams_.insert(session.shared_from_this());
    return true;
}

void HttpServer::end_stream(Connection &session) {
    const auto found = streams_from_.find(session.address());
    if (found != streams_from_.end() && --found->second == 0)
        streams_from_.erase(found);
    streams_.erase(session.shared_from_this());
}

bool HttpServer::may_build() const {
    return buffered_ < write_budget;
}

void HttpServer::hold(Connection &connection, std::size_t bytes) {
    connection.held = {bytes, 0, std::chrono::steady_clock::now()};
    buffered_ += bytes;
    if (buffered_ > write_budget)
        keep_to_budget();
}

void HttpServer::release(Connection &connection) {
    buffered_ -= connection.held.bytes;
    connection.held = {};
}

// The writes that have stood still longest closed first, until the budget is met; while it is
// not (the rest still move), again a moment later.
void HttpServer::keep_to_budget() {
    const auto still_since = std::chrono::steady_clock::now() - stalled_time;
    std::vector<Connection *> stalled;
    for (Connection *c : sessions_)
        if (c->held.bytes && c->held.moved <= still_since)
            stalled.push_back(c);
    std::sort(stalled.begin(), stalled.end(), [](const Connection *a, const Connection *b) {
        return a->held.moved < b->held.moved;
    });
    for (std::size_t k = 0; k < stalled.size() && buffered_ > write_budget; ++k)
        stalled[k]->close();
    if (buffered_ <= write_budget || budget_check_armed_ || stopping_)
        return;
    budget_check_armed_ = true;
    budget_check_.expires_after(budget_check_period);
    budget_check_.async_wait([this](error_code ec) {
        budget_check_armed_ = false;
        if (!ec && !stopping_)
            keep_to_budget();
    });
}

} // namespace qm384::service::http
