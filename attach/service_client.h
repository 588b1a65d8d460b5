// The tool's side of a running qm384 serve: GET (and a few POST) requests to it over this machine's
// loopback, with its token as a Bearer header, on one kept-alive connection; HTTPS only with the
// service's own certificate, pinned (the build must have TLS).
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace qm384::attach {

struct ServiceReply {
    unsigned status = 0; // 0: no answer, see failure
    std::string body;
    std::string failure;
    bool wrong_certificate = false; // over HTTPS, the service's is not the pinned one
    bool timed_out = false;         // the service took the request and said nothing in time
};

class ServiceClient {
  public:
    // `url` as the runtime file gives it: http://127.0.0.1:8384/ or https://[::1]:8384/.
    ServiceClient(const std::string &url, std::string token, std::string certificate);
    ~ServiceClient();
    ServiceClient(const ServiceClient &) = delete;
    ServiceClient &operator=(const ServiceClient &) = delete;

    // Why it may not be used; "" when it may.
    const std::string &refusal() const;
    // GET target ("/api/..."): the answer within `bound`, else no answer.
    ServiceReply get(const std::string &target, std::chrono::milliseconds bound);
    // POST target, marked as a change made on purpose (the header of the page's buttons).
    ServiceReply post(const std::string &target, std::chrono::milliseconds bound);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qm384::attach
