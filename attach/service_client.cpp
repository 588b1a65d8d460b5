#include "attach/service_client.h"
#include "attach/host_addresses.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <optional>

// The Windows builds have no TLS library: they do not attach to a service that serves HTTPS.
#ifdef QM384_TLS
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <openssl/pem.h>
#include <openssl/x509.h>
#endif

namespace qm384::attach {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Far above a reply of the service (a reading, the status); the body is never read past it.
constexpr std::uint64_t largest_reply = 1 << 20;

struct Url {
    bool tls = false;
    std::string host; // as written, brackets and all: the Host header
    std::string name; // without the brackets of an IPv6 literal
    std::uint16_t port = 0;
};

std::optional<Url> parse_url(const std::string &text) {
    Url u;
    std::string rest;
    if (text.rfind("http://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("https://", 0) == 0) {
        u.tls = true;
        rest = text.substr(8);
    } else {
        return std::nullopt;
    }
    // The path, when there is one, is the service's: requests name their own.
    const std::size_t colon = rest.rfind(':', rest.find('/'));
    if (colon == std::string::npos)
        return std::nullopt;
    const std::size_t slash = std::min(rest.find('/', colon), rest.size());
    u.host = rest.substr(0, colon);
    u.name = u.host;
    if (u.name.size() > 2 && u.name.front() == '[' && u.name.back() == ']')
        u.name = u.name.substr(1, u.name.size() - 2);
    const std::string port = rest.substr(colon + 1, slash - colon - 1);
    if (u.name.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535)
        return std::nullopt;
    u.port = static_cast<std::uint16_t>(std::stoul(port));
    return u;
}

// The loopback ones of the addresses HOST resolves to, in order: the token goes nowhere else.
std::vector<tcp::endpoint> loopback_endpoints(const Url &url) {
    std::vector<tcp::endpoint> endpoints;
    for (const std::string &text : attach::resolve_host(url.name, url.port).addresses) {
        error_code ec;
        const asio::ip::address address = asio::ip::make_address(text, ec);
        if (!ec && address.is_loopback())
            endpoints.emplace_back(address, url.port);
    }
    return endpoints;
}

} // namespace

struct ServiceClient::Impl {
    Url url;
    std::vector<tcp::endpoint> endpoints;
    std::string token;
    std::string certificate;
    std::string refusal;
    asio::io_context io;
    std::optional<beast::tcp_stream> plain;
#ifdef QM384_TLS
    asio::ssl::context context{asio::ssl::context::tls_client};
    std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
#endif
    beast::flat_buffer buffer;

    void drop() {
        error_code ignored;
        if (plain)
            plain->socket().close(ignored);
        plain.reset();
#ifdef QM384_TLS
        if (secure)
            beast::get_lowest_layer(*secure).socket().close(ignored);
        secure.reset();
#endif
        buffer.clear();
    }

    bool timed_out = false;         // the last request's answer did not come in time
    bool wrong_certificate = false; // the last connection's

    // Runs the posted operations until they are done; the stream's own expiry ends them in
    // time, this only when it did not.
    void run(std::chrono::milliseconds bound) {
        io.restart();
        io.run_for(bound + std::chrono::milliseconds(500));
        if (!io.stopped()) {
            drop(); // their handlers run with an error once the socket is closed
            io.restart();
            io.run();
        }
    }

    std::string connect(std::chrono::milliseconds bound) {
        error_code result = asio::error::timed_out;
        wrong_certificate = false;
        beast::tcp_stream &lowest = fresh_stream();
        lowest.expires_after(bound);
        lowest.async_connect(endpoints, [&](error_code ec, const tcp::endpoint &) { result = ec; });
        run(bound);
        if (result)
            return "cannot connect to " + url.host + ":" + std::to_string(url.port) + ": " +
                   result.message();
        // Each request is one small write that waits for its answer: no waiting for Nagle.
        error_code ignored;
        lowest.socket().set_option(tcp::no_delay(true), ignored);
#ifdef QM384_TLS
        if (url.tls) {
            result = asio::error::timed_out;
            secure->async_handshake(asio::ssl::stream_base::client,
                                    [&](error_code ec) { result = ec; });
            run(bound);
            if (result)
                return "no TLS with it: " + result.message();
            wrong_certificate = !pinned();
            if (wrong_certificate)
                return "its certificate is not the one its runtime file names";
        }
#endif
        return "";
    }

    beast::tcp_stream &fresh_stream() {
        drop();
#ifdef QM384_TLS
        if (url.tls) {
            secure.emplace(io, context);
            return beast::get_lowest_layer(*secure);
        }
#endif
        plain.emplace(io);
        return *plain;
    }

#ifdef QM384_TLS
    // The service's certificate is the one it wrote into the runtime file, whoever signed it.
    bool pinned() {
        X509 *peer = SSL_get1_peer_certificate(secure->native_handle());
        BIO *bio = BIO_new_mem_buf(certificate.data(), static_cast<int>(certificate.size()));
        X509 *expected =
            bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
        const bool same = peer != nullptr && expected != nullptr && X509_cmp(peer, expected) == 0;
        X509_free(expected);
        BIO_free(bio);
        X509_free(peer);
        return same;
    }
#endif

    template <class Stream>
    ServiceReply exchange(Stream &stream, http::verb verb, const std::string &target,
                          std::chrono::milliseconds bound) {
        http::request<http::empty_body> req{verb, target, 11};
        // A change says it is one on purpose, as the page's buttons do.
        if (verb != http::verb::get) {
            req.set("X-QM384-Request", "1");
            req.content_length(0);
        }
        req.set(http::field::host, url.host + ":" + std::to_string(url.port));
        if (!token.empty())
            req.set(http::field::authorization, "Bearer " + token);
        req.keep_alive(true);
        // Our replies are small: a bigger one is not the service's.
        http::response_parser<http::string_body> res;
        res.body_limit(largest_reply);
        error_code result = asio::error::timed_out;
        beast::get_lowest_layer(stream).expires_after(bound);
        http::async_write(stream, req, [&](error_code ec, std::size_t) {
            if (ec) {
                result = ec;
                return;
            }
            http::async_read(stream, buffer, res,
                             [&](error_code read, std::size_t) { result = read; });
        });
        run(bound);
        ServiceReply reply;
        timed_out = result == beast::error::timeout || result == asio::error::timed_out;
        if (result) {
            drop();
            reply.failure = result.message();
            reply.timed_out = timed_out;
            return reply;
        }
        beast::get_lowest_layer(stream).expires_never();
        reply.status = res.get().result_int();
        reply.body = std::move(res.get().body());
        if (!res.get().keep_alive())
            drop();
        return reply;
    }

    ServiceReply request(http::verb verb, const std::string &target,
                         std::chrono::milliseconds bound) {
#ifdef QM384_TLS
        if (url.tls)
            return exchange(*secure, verb, target, bound);
#endif
        return exchange(*plain, verb, target, bound);
    }

    ServiceReply send(http::verb verb, const std::string &target, std::chrono::milliseconds bound) {
        if (!refusal.empty())
            return {0, "", refusal};
        // A kept connection the service has closed meanwhile (it closes idle ones) is made again.
        if (connected()) {
            ServiceReply reply = request(verb, target, bound);
            if (reply.status != 0 || timed_out)
                return reply;
        }
        const std::string failure = connect(bound);
        if (!failure.empty()) {
            drop();
            return {0, "", failure, wrong_certificate};
        }
        return request(verb, target, bound);
    }

    bool connected() const {
#ifdef QM384_TLS
        if (url.tls)
            return secure.has_value();
#endif
        return plain.has_value();
    }
};

ServiceClient::ServiceClient(const std::string &url, std::string token, std::string certificate)
    : impl_(std::make_unique<Impl>()) {
    impl_->token = std::move(token);
    impl_->certificate = std::move(certificate);
    const std::optional<Url> parsed = parse_url(url);
    if (parsed)
        impl_->endpoints = loopback_endpoints(*parsed);
    if (impl_->endpoints.empty()) {
        impl_->refusal = "it is not served on this machine's loopback address (" + url + ")";
        return;
    }
    impl_->url = *parsed;
#ifdef QM384_TLS
    if (parsed->tls && impl_->certificate.empty())
        impl_->refusal = "it serves HTTPS, and its runtime file names no certificate to check";
    // The certificate is checked against the pinned one after the handshake.
    impl_->context.set_verify_mode(asio::ssl::verify_none);
#else
    if (parsed->tls)
        impl_->refusal = "it serves HTTPS, which this build of qm384 cannot check";
#endif
}

ServiceClient::~ServiceClient() = default;

const std::string &ServiceClient::refusal() const {
    return impl_->refusal;
}

ServiceReply ServiceClient::get(const std::string &target, std::chrono::milliseconds bound) {
    return impl_->send(http::verb::get, target, bound);
}

ServiceReply ServiceClient::post(const std::string &target, std::chrono::milliseconds bound) {
    return impl_->send(http::verb::post, target, bound);
}

} // namespace qm384::attach
