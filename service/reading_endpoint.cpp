/*
 * Answers a request for a converter's next reading with a deadline and a callback instead of
 * blocking. The callback asks the feed for entries after the sequence number noted at the request,
 * and gives nothing while there are none. Called with last set, it settles for a 504. An unknown
 * converter gets its 404 at once, with no callback.
 */
#include "reading_endpoint.h"

#include "http_server.h"

#include "sample_format.h"

namespace qm384::serve {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view prefix = "/api/converters/";
constexpr std::string_view suffix = "/reading";

HttpResponse json_response(http::status status, std::string body) {
    HttpResponse r;
    r.result(status);
    r.set(http::field::content_type, "application/json");
    r.body() = std::move(body);
    return r;
}

std::string reading_json(const ReadingEndpoint &c, const Sample &s) {
    cli::AcquisitionOptions o;
    o.named = c.named;
    std::string line = cli::read_json_line(s, o);
    // Reopens the object so that two more members fit in; the return puts the same two characters
    // back.
    line.resize(line.size() - 2); // "}\n"
    line += ",\"uncertainty_ms\":0,\"converter\":";
    cli::append_json_string(line, c.name);
    return line + "}\n";
}

} // namespace

std::optional<HttpReply> reading_reply(const std::vector<ReadingEndpoint> &converters,
                                       std::string_view path) {
    // The length test asks for a name of at least one character and keeps the subtraction below
    // from wrapping: "/api/converters/reading" has 23 characters and passes both other tests by
    // sharing a slash, but 23 <= 16 + 8.
    if (path.size() <= prefix.size() + suffix.size() || path.substr(0, prefix.size()) != prefix ||
        path.substr(path.size() - suffix.size()) != suffix)
        return std::nullopt;
    const std::string_view name =
        path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    // The callback keeps this pointer, so the vector must stay alive and unchanged until the reply
    // is done.
    const ReadingEndpoint *c = nullptr;
    for (const ReadingEndpoint &e : converters)
        c = e.name == name ? &e : c;
    HttpReply reply;
    if (c == nullptr) {
        std::string body = "{\"error\":";
        cli::append_json_string(body, "no converter is named " + std::string(name));
        reply.response = json_response(http::status::not_found, body + "}");
        return reply;
    }
    // A timeout of 1000 ms and an interval of 100 ms give a deadline 1.1 s from now.
    const std::chrono::nanoseconds bound = std::chrono::milliseconds(c->timeout_ms) + c->interval;
    reply.deadline = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(bound);
    // Readings that end from now on; the one under way counts, as it ends after the request.
    reply.waiting = [c, after = c->feed->last_seq()](bool last) -> std::optional<HttpResponse> {
        const Snapshot now = c->feed->snapshot(after);
        if (now.last_seq > after && !now.entries.empty())
            return json_response(http::status::ok, reading_json(*c, now.entries.front().sample));
        if (!last)
            return std::nullopt;
        std::string body = "{\"error\":";
        cli::append_json_string(body, "no reading of " + c->name + " came within " +
                                          std::to_string(c->timeout_ms) + " ms and one interval");
        return json_response(http::status::gateway_timeout, body + "}");
    };
    return reply;
}

} // namespace qm384::serve
