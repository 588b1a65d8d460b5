#include "service/http/access.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace qm384::service::http {
namespace {

// The host of a Host header (or of an Origin after its scheme): "name:port",
// "a.b.c.d:port", "[v6]:port", or any of them without the port (80).
struct HostPart {
    std::optional<IpAddress> literal; // when it is an IP address
    std::string name;                 // else: the name, lower case
    unsigned port = 80;
};

std::optional<HostPart> split_host(std::string_view text) {
    HostPart out;
    std::string_view digits;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        out.literal = parse_ipv6(text.substr(1, close - 1));
        if (!out.literal)
            return std::nullopt; // brackets hold an IPv6 address or nothing
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            digits = rest.substr(1);
        }
    } else {
        const std::size_t colon = text.find(':');
        const std::string_view host = text.substr(0, colon);
        if (colon != std::string_view::npos)
            digits = text.substr(colon + 1);
        out.literal = parse_ipv4(host);
        if (!out.literal)
            out.name = lower(host);
        if (!out.literal && out.name.empty())
            return std::nullopt;
    }
    if (!digits.empty()) {
        if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        out.port = static_cast<unsigned>(std::stoul(std::string(digits)));
    }
    return out;
}

std::string cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const std::size_t end = std::min(header.find(';'), header.size());
        std::string_view pair = header.substr(0, end);
        header.remove_prefix(std::min(end + 1, header.size()));
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
    }
    return {};
}

} // namespace

AccessPolicy::AccessPolicy(const ListenAddress &listen, std::vector<std::string> names,
                           std::string token)
    : port_(listen.port), wildcard_(listen.wildcard), token_(std::move(token)) {
    literals_.push_back(listen.bound);
    if (listen.loopback)
        names.push_back("localhost");
    names.push_back(listen.host);
    for (const std::string &n : names) {
        // A name given as an address is taken as one: "[::1]" and "::1" alike.
        const std::optional<HostPart> h = split_host(n);
        if (h && h->literal)
            literals_.push_back(*h->literal);
        else if (const std::optional<IpAddress> v6 = parse_ipv6(n))
            literals_.push_back(*v6);
        else
            names_.push_back(lower(n));
    }
}

std::string AccessPolicy::cookie_name() const {
    return "qm384_token_" + std::to_string(port_);
}

// An IP literal cannot be rebound to another site, so it is safe to take when it
// is an address of the socket; a name only when the user gave it (or localhost).
bool AccessPolicy::host_allowed(std::string_view text) const {
    const std::optional<HostPart> host = split_host(text);
    if (!host || host->port != port_)
        return false;
    if (!host->literal)
        return std::find(names_.begin(), names_.end(), host->name) != names_.end();
    // "::" takes IPv4 as well (dual stack), "0.0.0.0" IPv4 only.
    if (wildcard_ && (literals_.front().v6 || !host->literal->v6))
        return true;
    return std::find(literals_.begin(), literals_.end(), *host->literal) != literals_.end();
}

bool AccessPolicy::token_given(const RequestFacts &r) const {
    static constexpr std::string_view bearer = "Bearer ";
    const std::string_view auth = r.authorization;
    return same_token(r.token_param, token_) ||
           (auth.substr(0, bearer.size()) == bearer &&
            same_token(auth.substr(bearer.size()), token_)) ||
           same_token(cookie_value(r.cookie, cookie_name()), token_);
}

Verdict AccessPolicy::check(const RequestFacts &r) const {
    if (!host_allowed(r.host))
        return {403, "This server does not answer to the host \"" + r.host + "\".\n"};
    if (!token_.empty() && !token_given(r))
        return {401, "This server needs its access token: open the address that qm384 serve "
                     "printed when it started, with ?token= and the token when it was given "
                     "one.\n"};
    if (r.changes) {
        // Either scheme: no other server can answer on this host and port.
        const auto from_here = [this,
                                origin = std::string_view(r.origin)](std::string_view scheme) {
            return origin.substr(0, scheme.size()) == scheme &&
                   host_allowed(origin.substr(scheme.size()));
        };
        const bool own_origin = r.origin.empty() || from_here("http://") || from_here("https://");
        if (!r.has_change_header || !own_origin)
            return {403, "Changes are taken from the page of this server only.\n"};
    }
    return {};
}

bool same_token(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a.empty())
        return false;
    unsigned char difference = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        difference |= static_cast<unsigned char>(a[k] ^ b[k]);
    return difference == 0;
}

std::string generate_token() {
    std::random_device source;
    std::string out;
    for (int k = 0; k < 4; ++k) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(source()));
        out += part;
    }
    return out;
}

} // namespace qm384::service::http
