#include "service/api/reading_endpoint.h"

#include "service/http/server.h"

#include "acquisition/sample_format.h"

namespace qm384::service::api {
namespace {

namespace beast_http = boost::beast::http;

constexpr std::string_view prefix = "/api/converters/";
constexpr std::string_view suffix = "/reading";
// A reading's way from its worker's call to here, beyond the call's own time-out.
constexpr auto delivery = std::chrono::milliseconds(500);

http::HttpResponse json_response(beast_http::status status, std::string body) {
    http::HttpResponse r;
    r.result(status);
    r.set(beast_http::field::content_type, "application/json");
    r.body() = std::move(body);
    return r;
}

std::string reading_json(const ConverterInfo &c, const Sample &s) {
    acquisition::AcquisitionOptions o;
    o.named = c.named;
    std::string line = acquisition::read_json_line(s, o);
    line.resize(line.size() - 2); // "}\n"
    line += ",\"uncertainty_ms\":";
    acquisition::append_uncertainty(line, s);
    line += ",\"converter\":";
    acquisition::append_json_string(line, c.name);
    return line + "}\n";
}

} // namespace

std::optional<http::HttpReply> reading_reply(const Converters &converters, std::string_view path,
                                             bool scheduled) {
    if (path.size() <= prefix.size() + suffix.size() || path.substr(0, prefix.size()) != prefix ||
        path.substr(path.size() - suffix.size()) != suffix)
        return std::nullopt;
    const std::string_view name =
        path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    const Converter *c = find_converter(converters, name);
    http::HttpReply reply;
    if (c == nullptr) {
        std::string body = "{\"error\":";
        acquisition::append_json_string(body, "no converter is named " + std::string(name));
        reply.response = json_response(beast_http::status::not_found, body + "}");
        return reply;
    }
    const ConverterInfo &info = c->info;
    const std::chrono::nanoseconds bound =
        std::chrono::milliseconds(info.timeout_ms) + info.interval + delivery;
    reply.deadline = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(bound);
    // Readings that end from now on: the one under way counts, as it ends after the request, and
    // unless scheduled, the worker is asked for one before its next slot.
    reply.waiting = [c, scheduled, after = c->feed.last_seq(),
                     asked_after =
                         c->on_demand.last_seq()](bool last) -> std::optional<http::HttpResponse> {
        const Snapshot now = c->feed.snapshot(after);
        if (now.last_seq > after && !now.entries.empty())
            return json_response(beast_http::status::ok,
                                 reading_json(c->info, now.entries.front().sample));
        if (const std::optional<Sample> asked =
                scheduled ? std::nullopt : c->on_demand.after(asked_after))
            return json_response(beast_http::status::ok, reading_json(c->info, *asked));
        if (!last)
            return std::nullopt;
        std::string body = "{\"error\":";
        acquisition::append_json_string(body, "no reading of " + c->info.name + " came within " +
                                                  std::to_string(c->info.timeout_ms) +
                                                  " ms and one interval");
        return json_response(beast_http::status::gateway_timeout, body + "}");
    };
    if (!scheduled)
        c->on_demand.ask();
    return reply;
}

} // namespace qm384::service::api
