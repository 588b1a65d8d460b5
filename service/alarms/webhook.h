// An alarm's webhook: the event's JSON POSTed to its URL, with the bearer token of its token
// file; https with the server's certificate and host name checked (against ca_file, or the
// system's certificates), in builds that have TLS.
#pragma once

#include "config/alarm.h"

#include <chrono>
#include <memory>
#include <string>

namespace qm384::service::alarms {

class Webhook {
  public:
    // The token file is read here, before anything is served.
    explicit Webhook(const config::AlarmWebhook &settings);
    ~Webhook();
    Webhook(const Webhook &) = delete;
    Webhook &operator=(const Webhook &) = delete;

    // Why the webhook cannot be used: "" when it can.
    const std::string &refusal() const;
    // "" once the server answered 2xx; else what happened ("HTTP 500", "cannot connect ...").
    std::string post(const std::string &json, std::chrono::milliseconds bound);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qm384::service::alarms
