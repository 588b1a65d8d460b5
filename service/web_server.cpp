#include "web_server.h"

#include "event_stream.h"
#include "json.h"
#include "metrics.h"
#include "web_assets.h"

#include <httplib.h>

namespace qm384::serve {
namespace {

// Each page holds one thread for its event stream, and a few more for a moment.
constexpr std::size_t server_threads = 16;

// Debian's library compresses with Brotli at its fixed quality 11 whenever a
// browser accepts it, which takes seconds for an hour of history; gzip takes
// milliseconds. The request is the server's own object, handed over as const.
void accept_gzip_only(const httplib::Request &req) {
    auto &headers = const_cast<httplib::Request &>(req).headers;
    const auto found = headers.find("Accept-Encoding");
    if (found != headers.end())
        found->second = found->second.find("gzip") != std::string::npos ? "gzip" : "";
}

RequestFacts facts_of(const httplib::Request &req) {
    RequestFacts f;
    f.changes = req.method != "GET" && req.method != "HEAD";
    f.host = req.get_header_value("Host");
    f.origin = req.get_header_value("Origin");
    f.authorization = req.get_header_value("Authorization");
    f.cookie = req.get_header_value("Cookie");
    f.token_param = req.get_param_value("token");
    f.has_change_header = req.has_header(change_header);
    return f;
}

std::uint64_t number_param(const httplib::Request &req, const char *name) {
    const std::string text = req.get_param_value(name);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 19)
        return 0;
    return std::stoull(text);
}

void send_json(httplib::Response &res, int status, const std::string &body) {
    res.status = status;
    res.set_content(body, "application/json");
}

void serve_asset(httplib::Response &res, const std::string &name) {
    const WebAsset *asset = find_web_asset(name);
    if (!asset) {
        res.status = 404;
        res.set_content("Not found.\n", "text/plain; charset=utf-8");
        return;
    }
    res.set_content(reinterpret_cast<const char *>(asset->data), asset->size,
                    content_type_for(name));
}

} // namespace

WebServer::WebServer(Feed &feed, Recorder &recorder)
    : feed_(feed), recorder_(recorder), server_(std::make_unique<httplib::Server>()) {
    server_->new_task_queue = [] { return new httplib::ThreadPool(server_threads); };
    server_->set_keep_alive_timeout(2);
    server_->set_payload_max_length(4096);
    // The socket that bind() ends with says what it got: the name may resolve anywhere.
    server_->set_socket_options([this](socket_t socket) {
        httplib::default_socket_options(socket);
        socket_ = static_cast<std::uintptr_t>(socket);
    });
    // The page's address may carry the token: it goes to no other site.
    server_->set_default_headers({
        {"Cache-Control", "no-store"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' data: blob:; frame-ancestors 'none'"},
    });
    add_routes();
}

// Defined here because unique_ptr needs the whole HttpServer type to delete it, and the header
// only declares it.
WebServer::~WebServer() = default;

std::optional<SocketAddress> WebServer::bind(const ListenAddress &address) {
    const bool bound = address.port == 0 ? server_->bind_to_any_port(address.host) > 0
                                         : server_->bind_to_port(address.host, address.port);
    if (!bound)
        return std::nullopt;
    return socket_address(socket_);
}

void WebServer::set_policy(AccessPolicy policy) {
    policy_.emplace(std::move(policy));
}

void WebServer::run() {
    server_->listen_after_bind();
}

void WebServer::stop() {
    server_->stop();
}

void WebServer::add_routes() {
    httplib::Server &s = *server_;
    s.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        accept_gzip_only(req);
        const Verdict v = policy_->check(facts_of(req));
        if (v.status == 200)
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = v.status;
        if (v.status == 401)
            res.set_header("WWW-Authenticate", "Bearer");
        res.set_content(v.message, "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });

    s.Get("/", [this](const httplib::Request &req, httplib::Response &res) {
        // Opened with ?token=: the page's own requests carry it as a cookie from now on.
        if (!policy_->token().empty() && same_token(req.get_param_value("token"), policy_->token()))
            res.set_header("Set-Cookie", policy_->cookie_name() + "=" + policy_->token() +
                                             "; Path=/; HttpOnly; SameSite=Strict");
        serve_asset(res, "index.html");
    });
    s.Get(R"(/([A-Za-z0-9._-]+\.(js|css)))",
          [](const httplib::Request &req, httplib::Response &res) {
              serve_asset(res, req.matches[1]);
          });

    s.Get("/api/status", [this](const httplib::Request &, httplib::Response &res) {
        send_json(res, 200, status_json(feed_.status()));
    });
    s.Get("/api/history", [this](const httplib::Request &req, httplib::Response &res) {
        send_json(res, 200, history_json(feed_.snapshot(number_param(req, "after"))));
    });
    s.Get("/api/events", [this](const httplib::Request &req, httplib::Response &res) {
        // A reconnecting EventSource says where it was; a new one says it in ?after=.
        std::uint64_t after = number_param(req, "after");
        const std::string resumed = req.get_header_value("Last-Event-ID");
        if (!resumed.empty() && resumed.size() < 20 &&
            resumed.find_first_not_of("0123456789") == std::string::npos)
            after = std::stoull(resumed);
        auto stream = std::make_shared<EventStream>(feed_, after);
        res.set_chunked_content_provider("text/event-stream",
                                         [stream](std::size_t, httplib::DataSink &sink) {
                                             return stream->next([&sink](const std::string &text) {
                                                 return sink.write(text.data(), text.size());
                                             }) || (sink.done(), true);
                                         });
    });
    s.Get("/metrics", [this](const httplib::Request &, httplib::Response &res) {
        res.set_content(metrics_text(feed_.status()), metrics_content_type);
    });

    s.Post("/api/record/start", [this](const httplib::Request &req, httplib::Response &res) {
        const std::string name = req.get_param_value("name");
        switch (recorder_.start(name)) {
        case RecordStart::started:
            return send_json(res, 200, status_json(feed_.status()));
        case RecordStart::bad_name:
            return send_json(res, 400,
                             "{\"error\":\"a record name is a plain file name: letters, digits, "
                             "'.', '_' and '-', no folder\"}");
        case RecordStart::exists:
            return send_json(res, 409, "{\"error\":\"a file of that name is there already\"}");
        case RecordStart::busy:
            return send_json(res, 409, "{\"error\":\"already recording\"}");
        case RecordStart::cannot_write:
            return send_json(res, 507,
                             "{\"error\":\"the record folder is full or failing; the status "
                             "says why\"}");
        case RecordStart::cannot_open:
            break;
        }
        send_json(res, 500, "{\"error\":\"the file could not be created in the record folder\"}");
    });
    s.Post("/api/record/stop", [this](const httplib::Request &, httplib::Response &res) {
        recorder_.stop();
        send_json(res, 200, status_json(feed_.status()));
    });
}

} // namespace qm384::serve
