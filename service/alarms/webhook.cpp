#include "service/alarms/webhook.h"

#include "service/system/secret_line.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <optional>

// The Windows builds have no TLS library: an https webhook is refused there before serving.
#ifdef QM384_TLS
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#endif

namespace qm384::service::alarms {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

struct Url {
    bool tls = false;
    std::string host; // without brackets
    std::string port;
    std::string target;
    std::string host_header;
};

// The URL as the configuration checked it: http(s)://HOST[:PORT][/PATH][?QUERY].
Url parse(const std::string &text) {
    Url u;
    u.tls = text.rfind("https://", 0) == 0;
    const std::string rest = text.substr(u.tls ? 8 : 7);
    const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string authority = rest.substr(0, end);
    u.target = rest.substr(end, rest.find('#', end) - end);
    if (u.target.empty() || u.target.front() != '/')
        u.target = "/" + u.target;
    u.host_header = authority;
    const std::size_t colon = authority.rfind(':');
    const std::size_t bracket = authority.find(']');
    const bool with_port =
        colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    u.host = authority.substr(0, with_port ? colon : authority.size());
    u.port = with_port ? authority.substr(colon + 1) : u.tls ? "443" : "80";
    if (u.host.size() > 2 && u.host.front() == '[' && u.host.back() == ']')
        u.host = u.host.substr(1, u.host.size() - 2);
    return u;
}

} // namespace

struct Webhook::Impl {
    Url url;
    std::string token;
    std::string refusal;
    asio::io_context io;
#ifdef QM384_TLS
    asio::ssl::context context{asio::ssl::context::tls_client};
#endif

    // Runs what was posted; the streams' own expiry ends it, this bound only backs that up.
    void run(std::chrono::milliseconds bound) {
        io.restart();
        io.run_for(bound + std::chrono::seconds(1));
        if (!io.stopped()) {
            io.stop();
            io.restart();
        }
    }

    template <class Stream>
    std::string exchange(Stream &stream, const std::string &json, std::chrono::milliseconds bound) {
        http::request<http::string_body> req{http::verb::post, url.target, 11};
        req.set(http::field::host, url.host_header);
        req.set(http::field::content_type, "application/json");
        req.set(http::field::user_agent, "qm384");
        if (!token.empty())
            req.set(http::field::authorization, "Bearer " + token);
        req.body() = json;
        req.prepare_payload();
        // Only the status is taken: a larger answer is no webhook's.
        http::response_parser<http::string_body> res;
        res.header_limit(16 * 1024);
        res.body_limit(64 * 1024);
        beast::flat_buffer buffer;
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
        if (result)
            return "no answer from " + url.host_header + ": " + result.message();
        const unsigned status = res.get().result_int();
        if (status / 100 != 2)
            return "HTTP " + std::to_string(status) + " from " + url.host_header;
        return {};
    }

    std::string post(const std::string &json, std::chrono::milliseconds bound) {
        error_code result = asio::error::timed_out;
        tcp::resolver resolver(io);
        tcp::resolver::results_type found;
        resolver.async_resolve(url.host, url.port,
                               [&](error_code ec, tcp::resolver::results_type r) {
                                   result = ec;
                                   found = std::move(r);
                               });
        run(bound);
        if (result)
            return "cannot find " + url.host + ": " + result.message();
        beast::tcp_stream plain(io);
#ifdef QM384_TLS
        std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
        if (url.tls)
            secure.emplace(io, context);
        beast::tcp_stream &lowest = url.tls ? beast::get_lowest_layer(*secure) : plain;
#else
        beast::tcp_stream &lowest = plain;
#endif
        result = asio::error::timed_out;
        lowest.expires_after(bound);
        lowest.async_connect(found, [&](error_code ec, const tcp::endpoint &) { result = ec; });
        run(bound);
        if (result)
            return "cannot connect to " + url.host_header + ": " + result.message();
#ifdef QM384_TLS
        if (url.tls) {
            // The name it is asked by, and the certificate checked for that name.
            SSL_set_tlsext_host_name(secure->native_handle(), url.host.c_str());
            secure->set_verify_callback(asio::ssl::host_name_verification(url.host));
            result = asio::error::timed_out;
            secure->async_handshake(asio::ssl::stream_base::client,
                                    [&](error_code ec) { result = ec; });
            run(bound);
            if (result)
                return "no TLS with " + url.host_header + ": " + result.message();
            return exchange(*secure, json, bound);
        }
#endif
        return exchange(plain, json, bound);
    }
};

Webhook::Webhook(const config::AlarmWebhook &settings) : impl_(std::make_unique<Impl>()) {
    impl_->url = parse(settings.url);
    if (!settings.token_file.empty()) {
        const system::SecretLine token =
            system::read_secret_line(settings.token_file, "the webhook's token file");
        impl_->refusal = token.refusal.value_or("");
        impl_->token = token.text;
    }
#ifdef QM384_TLS
    error_code ec;
    impl_->context.set_verify_mode(asio::ssl::verify_peer);
    if (settings.ca_file.empty())
        impl_->context.set_default_verify_paths(ec);
    else
        impl_->context.load_verify_file(settings.ca_file, ec);
    if (ec && impl_->refusal.empty())
        impl_->refusal = "cannot take the certificates of " +
                         (settings.ca_file.empty() ? std::string("the system") : settings.ca_file) +
                         ": " + ec.message();
#else
    if (impl_->url.tls && impl_->refusal.empty())
        impl_->refusal =
            "this build of qm384 has no TLS library (the Windows builds have none): its "
            "webhook cannot be https; use http to a relay on this network, or a Linux build";
#endif
}

Webhook::~Webhook() = default;

const std::string &Webhook::refusal() const {
    return impl_->refusal;
}

std::string Webhook::post(const std::string &json, std::chrono::milliseconds bound) {
    return impl_->post(json, bound);
}

} // namespace qm384::service::alarms
