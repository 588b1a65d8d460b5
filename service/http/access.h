// Who may use the server: the rules every request passes before it is routed.
//  - The Host header must name the address served, so a page from another site
//    cannot reach it through a name of its own that points here (DNS rebinding).
//  - With a token (required when others can reach the server) each request
//    carries it: as ?token=, as "Authorization: Bearer", or as the cookie set
//    when the page was opened with ?token=.
//  - A request that changes something comes from the page itself: it carries
//    the header a cross-site form cannot send, and no foreign Origin.
#pragma once

#include "service/http/listen_address.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm384::service::http {

// The header that the page sends with each request that changes something.
constexpr const char *change_header = "X-QM384-Request";

// What of a request the rules look at; headers empty when absent.
struct RequestFacts {
    bool changes = false; // POST
    std::string host;
    std::string origin;
    std::string authorization;
    std::string cookie;
    std::string token_param;
    bool has_change_header = false;
};

struct Verdict {
    int status = 200; // 200: go on
    std::string message;
};

class AccessPolicy {
  public:
    // `listen` as bound (see bound_listen()); `names`: further host names that reach
    // it; `token` empty: none needed.
    AccessPolicy(const ListenAddress &listen, std::vector<std::string> names, std::string token);

    Verdict check(const RequestFacts &request) const;
    // The cookie that carries the token once the page was opened with it.
    std::string cookie_name() const;
    const std::string &token() const { return token_; }

  private:
    bool host_allowed(std::string_view host) const;
    bool token_given(const RequestFacts &request) const;

    std::uint16_t port_;
    bool wildcard_;                   // then any literal of its family names it
    std::vector<IpAddress> literals_; // the bound address first
    std::vector<std::string> names_;  // lower case, without port
    std::string token_;
};

// Tokens compared in time that does not depend on where they differ.
bool same_token(std::string_view a, std::string_view b);

// 128 random bits as 32 hex digits.
std::string generate_token();

} // namespace qm384::service::http
