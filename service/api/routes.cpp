#include "service/api/routes.h"

#include "service/alarms/board.h"
#include "service/api/event_stream.h"
#include "service/api/feed_json.h"
#include "service/api/metrics.h"
#include "service/api/reading_endpoint.h"
#include "service/api/web_assets.h"
#include "service/history/history_json.h"
#include "service/http/gzip.h"
#include "service/http/query.h"
#include "service/http/server.h"
#include "service/mqtt/publisher.h"

#include <thread>

namespace qm384::service::api {
namespace {

namespace beast_http = boost::beast::http;

// Smaller bodies go as they are: compressing them saves next to nothing.
constexpr std::size_t gzip_from = 1024;

std::string header(const http::HttpRequest &req, std::string_view name) {
    const auto found = req.find(name);
    return found == req.end() ? std::string() : std::string(found->value());
}

http::RequestFacts facts_of(const http::HttpRequest &req) {
    http::RequestFacts f;
    f.changes = req.method() != beast_http::verb::get && req.method() != beast_http::verb::head;
    f.host = header(req, "Host");
    f.origin = header(req, "Origin");
    f.authorization = header(req, "Authorization");
    f.cookie = header(req, "Cookie");
    f.token_param = http::query_param(req.target(), "token");
    f.has_change_header = req.find(http::change_header) != req.end();
    return f;
}

std::uint64_t number_param(const http::HttpRequest &req, const char *name) {
    const std::string text = http::query_param(req.target(), name);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 19)
        return 0;
    return std::stoull(text);
}

http::HttpReply reply(beast_http::status status, const char *type, std::string body) {
    http::HttpReply r;
    r.response.result(status);
    r.response.set(beast_http::field::content_type, type);
    r.response.body() = std::move(body);
    return r;
}

http::HttpReply json(beast_http::status status, std::string body) {
    return reply(status, "application/json", std::move(body));
}

http::HttpReply text(beast_http::status status, std::string body) {
    return reply(status, "text/plain; charset=utf-8", std::move(body));
}

http::HttpReply asset(const std::string &name) {
    const WebAsset *a = find_web_asset(name);
    if (!a)
        return text(beast_http::status::not_found, "Not found.\n");
    return reply(beast_http::status::ok, content_type_for(name),
                 std::string(reinterpret_cast<const char *>(a->data), a->size));
}

// A file of the page: a plain name ending in .js or .css.
bool page_file(std::string_view name) {
    const auto ends = [&](std::string_view tail) {
        return name.size() > tail.size() && name.substr(name.size() - tail.size()) == tail;
    };
    return name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                  "0123456789._-") == std::string_view::npos &&
           (ends(".js") || ends(".css"));
}

// The page's address may carry the token: it goes to no other site.
void add_common_headers(http::HttpResponse &res) {
    res.set(beast_http::field::cache_control, "no-store");
    res.set("Referrer-Policy", "no-referrer");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("X-Frame-Options", "DENY");
    res.set("Content-Security-Policy",
            "default-src 'self'; img-src 'self' data: blob:; frame-ancestors 'none'");
}

// `accepted`: the request's Accept-Encoding.
void compress_if_taken(const std::string &accepted, http::HttpResponse &res) {
    if (res.body().size() < gzip_from || accepted.find("gzip") == std::string::npos)
        return;
    std::optional<std::string> packed = http::gzip(res.body());
    if (!packed)
        return;
    res.body() = std::move(*packed);
    res.set(beast_http::field::content_encoding, "gzip");
    res.set(beast_http::field::vary, "Accept-Encoding");
}

http::HttpReply record_start(const Converters &converters, record::Recording &recording,
                             const std::string &name) {
    switch (recording.start(name)) {
    case record::RecordStart::started:
        return json(beast_http::status::ok, statuses_json(converters));
    case record::RecordStart::bad_name:
        return json(beast_http::status::bad_request,
                    "{\"error\":\"a record name is a plain file name: letters, digits, "
                    "'.', '_' and '-', no folder\"}");
    case record::RecordStart::exists:
        return json(beast_http::status::conflict,
                    "{\"error\":\"a file of that name is there already\"}");
    case record::RecordStart::busy:
        return json(beast_http::status::conflict, "{\"error\":\"already recording\"}");
    case record::RecordStart::cannot_write:
        return json(beast_http::status::insufficient_storage,
                    "{\"error\":\"the record folder is full or failing; the status says why\"}");
    case record::RecordStart::cannot_open:
        break;
    }
    return json(beast_http::status::internal_server_error,
                "{\"error\":\"the file could not be created in the record folder\"}");
}

http::HttpReply events(const Converters &converters, const alarms::Board *alarms,
                       const http::HttpRequest &req) {
    // A reconnecting EventSource says where it was; a new one says it in ?after=.
    std::string after = http::query_param(req.target(), "after");
    const std::string resumed = header(req, "Last-Event-ID");
    if (!resumed.empty())
        after = resumed;
    if (after.size() > 21 * converters.size())
        after.clear();
    http::HttpReply r = reply(beast_http::status::ok, "text/event-stream", "");
    r.stream = [stream = std::make_shared<EventStream>(converters, alarms, after)] {
        return stream->take();
    };
    return r;
}

// ?converter=NAME, or the first converter without it; nullptr for a name not served.
const Converter *chosen_converter(const Converters &converters, const http::HttpRequest &req) {
    const std::string name = http::query_param(req.target(), "converter");
    return name.empty() ? converters.front().get() : find_converter(converters, name);
}

std::string metrics(const Converters &converters) {
    std::vector<ConverterMetrics> all;
    for (const auto &c : converters)
        all.push_back({c->feed.status(), c->info.named});
    return metrics_text(all);
}

// A body of the converters, with MQTT's status when the service publishes there.
std::string with_mqtt(std::string body, const mqtt::MqttPublisher *mqtt) {
    if (mqtt)
        body.insert(body.size() - 1, ",\"mqtt\":" + mqtt_status_json(mqtt->status()));
    return body;
}

constexpr std::string_view alarms_path = "/api/alarms/", ack_tail = "/ack";

// /api/alarms/NAME/ack
bool alarm_ack_path(std::string_view path) {
    return path.size() > alarms_path.size() + ack_tail.size() &&
           path.substr(0, alarms_path.size()) == alarms_path &&
           path.substr(path.size() - ack_tail.size()) == ack_tail;
}

http::HttpReply alarm_ack(alarms::Board *alarms, std::string_view path) {
    const std::string name(
        path.substr(alarms_path.size(), path.size() - alarms_path.size() - ack_tail.size()));
    switch (alarms ? alarms->acknowledge(name) : alarms::AckResult::unknown) {
    case alarms::AckResult::done:
        return json(beast_http::status::ok, alarms->list_json());
    case alarms::AckResult::nothing_to_ack:
        return json(beast_http::status::conflict,
                    "{\"error\":\"the alarm is neither active nor latched, or was acknowledged "
                    "already\"}");
    case alarms::AckResult::unknown:
        break;
    }
    return json(beast_http::status::not_found, "{\"error\":\"no alarm of that name\"}");
}

// The same with the Modbus gateway's, when the service has one.
std::string with_modbus(std::string body, const ModbusCounts &modbus) {
    if (modbus)
        body.insert(body.size() - 1, ",\"modbus\":" + modbus::status_json(modbus()));
    return body;
}

// A body of the converters, with the history's state.
std::string with_history(std::string body, const history::Store *store) {
    body.insert(body.size() - 1, ",\"history\":" + history::history_status_json(store));
    return body;
}

// /api/history with from: the store's tiers; without, the ring of the last hour.
http::HttpReply history_reply(const Converter &c, const history::Store *store,
                              const http::HttpRequest &req) {
    if (http::query_param(req.target(), "from").empty())
        return json(beast_http::status::ok,
                    history_json(c.info, c.feed.snapshot(number_param(req, "after"))));
    if (store == nullptr)
        return json(beast_http::status::not_found,
                    "{\"error\":\"the history is off: [serve] history names no file\"}");
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const history::HistoryReply r = history::history_reply(
        store->status().path, c.info.name, http::query_param(req.target(), "from"),
        http::query_param(req.target(), "to"), http::query_param(req.target(), "points"),
        now.count());
    return json(static_cast<beast_http::status>(r.status), r.body);
}

http::HttpReply routed(const Converters &converters, record::Recording &recording,
                       const http::AccessPolicy &policy, bool tls, const mqtt::MqttPublisher *mqtt,
                       const history::Store *store, alarms::Board *alarms,
                       const ModbusCounts &modbus, const http::HttpRequest &req) {
    const http::Verdict v = policy.check(facts_of(req));
    if (v.status != 200) {
        http::HttpReply r = text(static_cast<beast_http::status>(v.status), v.message);
        if (v.status == 401)
            r.response.set(beast_http::field::www_authenticate, "Bearer");
        return r;
    }
    const std::string_view path = http::target_path(req.target());
    const bool get =
        req.method() == beast_http::verb::get || req.method() == beast_http::verb::head;
    if (get && path == "/") {
        http::HttpReply r = asset("index.html");
        // Opened with ?token=: the page's own requests carry it as a cookie from now on.
        const std::string given = http::query_param(req.target(), "token");
        if (!policy.token().empty() && http::same_token(given, policy.token()))
            r.response.set(beast_http::field::set_cookie,
                           policy.cookie_name() + "=" + policy.token() +
                               "; Path=/; HttpOnly; SameSite=Strict" + (tls ? "; Secure" : ""));
        return r;
    }
    if (get && path.size() > 1 && page_file(path.substr(1)))
        return asset(std::string(path.substr(1)));
    if (get && path == "/api/converters")
        return json(beast_http::status::ok, with_mqtt(converters_json(converters), mqtt));
    if (get && path == "/api/status")
        return json(
            beast_http::status::ok,
            with_modbus(with_history(with_mqtt(statuses_json(converters), mqtt), store), modbus));
    if (get && path == "/api/history") {
        const Converter *c = chosen_converter(converters, req);
        if (c == nullptr)
            return json(beast_http::status::not_found, "{\"error\":\"no converter of that name\"}");
        // Up to an hour of rows, megabytes: made on a builder thread, not this one.
        http::HttpReply r;
        r.build = [c, store, req] { return history_reply(*c, store, req).response; };
        return r;
    }
    if (get && path == "/api/events")
        return events(converters, alarms, req);
    if (get && path == "/api/alarms")
        return json(beast_http::status::ok, alarms ? alarms->list_json() : "{\"alarms\":[]}");
    if (req.method() == beast_http::verb::post && alarm_ack_path(path))
        return alarm_ack(alarms, path);
    if (std::optional<http::HttpReply> r =
            get ? reading_reply(converters, path,
                                http::query_param(req.target(), "scheduled") == "1")
                : std::nullopt)
        return std::move(*r);
    if (get && path == "/metrics")
        return reply(beast_http::status::ok, metrics_content_type,
                     metrics(converters) + (mqtt ? mqtt_metrics_text(mqtt->status()) : "") +
                         history::history_metrics_text(store) +
                         (alarms ? alarms->metrics_text() : "") +
                         (modbus ? modbus::metrics_text(modbus()) : ""));
    if (req.method() == beast_http::verb::post && path == "/api/record/start")
        return record_start(converters, recording, http::query_param(req.target(), "name"));
    if (req.method() == beast_http::verb::post && path == "/api/record/stop") {
        recording.stop();
        return json(beast_http::status::ok, statuses_json(converters));
    }
    return text(beast_http::status::not_found, "Not found.\n");
}

} // namespace

WebServer::WebServer(const Converters &converters, record::Recording &recording,
                     http::ClientLimits limits)
    : converters_(converters), recording_(recording),
      http_(std::make_unique<http::HttpServer>(
          [this](const http::HttpRequest &req) {
              http::HttpReply r = routed(converters_, recording_, *policy_, tls_, mqtt_, history_,
                                         alarms_, modbus_, req);
              add_common_headers(r.response);
              if (r.build)
                  r.build = [make = std::move(r.build), accepted = header(req, "Accept-Encoding")] {
                      http::HttpResponse res = make();
                      add_common_headers(res);
                      compress_if_taken(accepted, res);
                      return res;
                  };
              else if (r.waiting)
                  r.waiting = [wait = std::move(r.waiting)](bool last) {
                      std::optional<http::HttpResponse> res = wait(last);
                      if (res)
                          add_common_headers(*res);
                      return res;
                  };
              else if (!r.stream)
                  compress_if_taken(header(req, "Accept-Encoding"), r.response);
              return r;
          },
          limits)) {}

WebServer::~WebServer() = default;

std::optional<http::SocketAddress> WebServer::bind(const http::ListenAddress &address,
                                                   std::string &why) {
    return http_->bind(address, why);
}

bool WebServer::tls_built() {
    return http::HttpServer::tls_built();
}

Refusal WebServer::use_tls(const std::string &certificate, const std::string &key) {
    Refusal refusal = http_->use_tls(certificate, key);
    tls_ = !refusal;
    return refusal;
}

void WebServer::set_policy(http::AccessPolicy policy) {
    policy_.emplace(std::move(policy));
}

void WebServer::every(std::chrono::microseconds period, std::function<void()> tick) {
    http_->every(period, std::move(tick));
}

void WebServer::set_mqtt(const mqtt::MqttPublisher *mqtt) {
    mqtt_ = mqtt;
}

void WebServer::set_alarms(alarms::Board *alarms) {
    alarms_ = alarms;
}

void WebServer::set_history(const history::Store *store) {
    history_ = store;
}

void WebServer::set_modbus(ModbusCounts counts) {
    modbus_ = std::move(counts);
}

void WebServer::run() {
    // Each status at least once a second, also while no sample comes.
    std::thread ticker([this] {
        std::unique_lock<std::mutex> lock(tick_mutex_);
        while (!tick_.wait_for(lock, std::chrono::seconds(1), [this] { return ended_; }))
            http_->wake_streams();
    });
    http_->run();
    {
        std::lock_guard<std::mutex> lock(tick_mutex_);
        ended_ = true;
    }
    tick_.notify_all();
    ticker.join();
}

void WebServer::samples_added() {
    http_->wake_streams();
}

void WebServer::stop() {
    http_->stop();
}

} // namespace qm384::service::api
