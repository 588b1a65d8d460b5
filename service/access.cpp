#include "access.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

namespace qm384::serve {
namespace {

bool ipv4_literal(std::string_view host) {
    int parts = 0;
    std::size_t digits = 0;
    for (const char c : host) {
        if (c == '.') {
            if (digits == 0)
                return false;
            ++parts;
            digits = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c)) && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 3 && digits > 0;
}

bool ipv6_literal(std::string_view host) {
    return host.size() > 2 &&
           host.find_first_not_of("0123456789abcdef:.") == std::string_view::npos;
}

// "host:port", "[v6]:port" or "host" (port 80) into its host, lower case, and port.
bool split_host(std::string_view text, std::string &host, unsigned &port) {
    std::string_view name = text;
    std::string_view digits;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return false;
        name = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            digits = rest.substr(1);
        }
    } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        name = text.substr(0, colon);
        digits = text.substr(colon + 1);
    }
    port = 80;
    if (!digits.empty()) {
        if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        port = static_cast<unsigned>(std::stoul(std::string(digits)));
    }
    host = lower(name);
    return !host.empty();
}

std::string cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        // Without a further ';' find() gives npos, which min() turns into the length; the last
        // pair then empties the header and ends the loop.
        const std::size_t end = std::min(header.find(';'), header.size());
        std::string_view pair = header.substr(0, end);
        header.remove_prefix(std::min(end + 1, header.size()));
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        // The '=' must follow the name directly, or a search for qm384_token_80 would also take
        // the cookie qm384_token_8080. The first match wins, and a cookie that is absent gives "".
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
    }
    return {};
}

} // namespace

AccessPolicy::AccessPolicy(const ListenAddress &listen, std::vector<std::string> names,
                           std::string token)
    : port_(listen.port), any_ip_literal_(listen.wildcard), token_(std::move(token)) {
    hosts_.push_back(listen.host);
    if (listen.loopback)
        hosts_.push_back("localhost");
    for (const std::string &n : names)
        hosts_.push_back(lower(n));
}

// Browsers do not keep cookies apart by port, so the port is part of the name; two servers on one
// host would otherwise overwrite each other's token.
std::string AccessPolicy::cookie_name() const {
    return "qm384_token_" + std::to_string(port_);
}

bool AccessPolicy::host_allowed(std::string_view text) const {
    std::string host;
    unsigned port = 0;
    if (!split_host(text, host, port) || port != port_)
        return false;
    if (any_ip_literal_ && (ipv4_literal(host) || ipv6_literal(host)))
        return true;
    return std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end();
}

// One matching place is enough, so a wrong token in one does not spoil a right one in another. An
// absent one is empty, which same_token() never accepts.
bool AccessPolicy::token_given(const RequestFacts &r) const {
    static constexpr std::string_view bearer = "Bearer ";
    const std::string_view auth = r.authorization;
    return same_token(r.token_param, token_) ||
           (auth.substr(0, bearer.size()) == bearer &&
            same_token(auth.substr(bearer.size()), token_)) ||
           same_token(cookie_value(r.cookie, cookie_name()), token_);
}

// The host comes first, so a request under a foreign name gets 403 whether or not it has the
// token. An empty token_ turns the second rule off; token_given() would refuse everything then.
Verdict AccessPolicy::check(const RequestFacts &r) const {
    if (!host_allowed(r.host))
        return {403, "This server does not answer to the host \"" + r.host + "\".\n"};
    if (!token_.empty() && !token_given(r))
        return {401, "This server needs its access token: open the address that qm384 serve "
                     "printed when it started, with ?token= and the token when it was given "
                     "one.\n"};
    if (r.changes) {
        static constexpr std::string_view scheme = "http://";
        const std::string_view origin = r.origin;
        const bool own_origin = origin.empty() || (origin.substr(0, scheme.size()) == scheme &&
                                                   host_allowed(origin.substr(scheme.size())));
        if (!r.has_change_header || !own_origin)
            return {403, "Changes are taken from the page of this server only.\n"};
    }
    return {};
}

bool same_token(std::string_view a, std::string_view b) {
    // Two empty tokens do not match, so a request without a token cannot equal an unset one.
    if (a.size() != b.size() || a.empty())
        return false;
    unsigned char difference = 0;
    // Differing bits are gathered and judged after the loop; leaving at the first difference would
    // make the time depend on where it is.
    for (std::size_t k = 0; k < a.size(); ++k)
        difference |= static_cast<unsigned char>(a[k] ^ b[k]);
    return difference == 0;
}

std::string generate_token() {
    std::random_device source;
    std::string out;
    for (int k = 0; k < 4; ++k) {
        char part[9];
        // The padding keeps leading zeros, so 0x1f becomes "0000001f" and the token has the same
        // length each time; part has room for eight digits and the terminator.
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(source()));
        out += part;
    }
    return out;
}

} // namespace qm384::serve
