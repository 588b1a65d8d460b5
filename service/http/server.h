// HTTP/1.x on Boost.Beast, on one thread: every connection is a few objects
// waiting on the event loop, so a slow or idle client holds no thread, and every
// limit and deadline is ours.
//  - A request line of more than 8 KiB gets 414, headers of more than 16 KiB 431,
//    a body (chunked or not) of more than 4 KiB 413, a POST without a length 411;
//    each after reading at most about the limit, and the connection is closed.
//  - A request that has not arrived whole within 10 s of its first byte's
//    awaited time is closed (408 when some of it came); an idle keep-alive
//    connection after a few seconds.
//  - Requests on one connection are answered one after the other, in order.
//  - Connections: at most so many, and so many from one client address, TLS
//    handshakes under way so many from one address; over these a new one is closed
//    at once, so another address is still answered.
//  - Streams (a reply whose body comes as it is made): at most so many, and so
//    many from one client address; over either a new one gets 503. HEAD of one
//    gets its headers alone. HTTP/1.1
//    gets them chunked, HTTP/1.0 unframed, closed at the end.
//  - A waiting reply holds its connection, no thread, until it answers.
//  - A reply that is long to make (a big body) is made on a few other threads, so that
//    the rest are answered meanwhile; when these have as many as they may take, or the
//    replies waiting for slow readers hold the whole budget below, it gets 503.
//  - What replies hold for clients that do not take them is bounded in all: over the
//    budget, the connections whose writes have stood still longest (for a second at
//    least) are closed until it is met. A client that reads is never closed for it.
//  - With a certificate and key, every connection is TLS (where the build has it).
#pragma once

#include "service/http/client_limits.h"
#include "service/http/ip_address.h"
#include "service/http/listen_address.h"
#include "service/http/work_pool.h"
#include "service/refusal.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qm384::service::http {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// The body of a stream as it comes: each call gives what is new ("" for nothing yet).
using StreamSource = std::function<std::string()>;

// A reply that waits for something: asked whenever the streams are woken, and at its
// deadline with `last` true, when it must answer.
using WaitingReply = std::function<std::optional<HttpResponse>(bool last)>;

struct HttpReply {
    HttpResponse response; // for a stream: its status and headers only
    StreamSource stream;   // set: the body comes from here, from now on
    WaitingReply waiting;  // set: the reply comes from here, by the deadline
    std::chrono::steady_clock::time_point deadline;
    std::function<HttpResponse()> build; // set: the reply comes from here, made off this thread
};

using HttpHandler = std::function<HttpReply(const HttpRequest &)>;

class HttpServer {
  public:
    HttpServer(HttpHandler handler, ClientLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds (port 0: a free one); the address and port that the socket got, or nothing and
    // `why` ("the port is taken", "the address is not this machine's", ...).
    std::optional<SocketAddress> bind(const ListenAddress &address, std::string &why);
    static bool tls_built();
    // TLS from now on, with this certificate chain and key (PEM).
    Refusal use_tls(const std::string &certificate, const std::string &key);
    // Serves until stop(); returns with every connection closed.
    void run();
    // From any thread, also before run(): run() then returns at once.
    void stop();
    // From any thread: each stream is asked for what is new, each waiting reply whether it
    // may answer; at once, or within a few ms of the last time when wakes come faster.
    void wake_streams();
    // Before run(): `tick` every `period` on the serving thread until stop(), so that a
    // wedged loop stops calling it (a service manager's watchdog).
    void every(std::chrono::microseconds period, std::function<void()> tick);

    class Connection;

  private:
    template <class Stream> class Session;
    struct Tls;
    void accept();
    void tick_later();
    void pump_all();
    void start_session(boost::asio::ip::tcp::socket socket);
    bool admit_stream(Connection &connection);
    void end_stream(Connection &connection);
    bool may_build() const; // from any thread
    void hold(Connection &connection, std::size_t bytes);
    void release(Connection &connection);
    void keep_to_budget();

    HttpHandler handler_;
    ClientLimits limits_;
    boost::asio::io_context io_{1};
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    boost::asio::steady_timer accept_pause_{io_};
    boost::asio::steady_timer ticker_{io_};
    std::chrono::microseconds tick_period_{0};
    std::function<void()> tick_;
    bool stopping_ = false;
    std::atomic<bool> wake_posted_{false};
    boost::asio::steady_timer gather_{io_};
    std::chrono::steady_clock::time_point last_pump_;
    std::unique_ptr<Tls> tls_;
    std::set<Connection *> sessions_;               // every open connection
    std::set<std::shared_ptr<Connection>> streams_; // held here between their writes
    std::set<std::shared_ptr<Connection>> waiting_; // held here until they answer
    std::map<boost::asio::ip::address, std::size_t> streams_from_;
    std::map<boost::asio::ip::address, std::size_t> connections_from_;
    std::map<boost::asio::ip::address, std::size_t> handshakes_from_;
    std::array<char, 16 * 1024> discard_;  // what refused clients still send goes here
    std::atomic<std::size_t> buffered_{0}; // what the writes under way hold, in all
    boost::asio::steady_timer budget_check_{io_};
    bool budget_check_armed_ = false;
    WorkPool builders_; // last: its threads end before what their jobs use
};

} // namespace qm384::service::http
