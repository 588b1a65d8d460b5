// The HTTP side of qm384 serve: the page, the converters, their one event stream and each one's
// history, the record control, and /metrics, each behind the access rules.
#pragma once

#include "service/converter.h"
#include "service/http/access.h"
#include "service/http/client_limits.h"
#include "service/record/recording.h"
#include "service/refusal.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qm384::service::http {
class HttpServer;
}
namespace qm384::service::history {
class Store;
}
namespace qm384::service::mqtt {
class MqttPublisher;
}
namespace qm384::service::alarms {
class Board;
}

namespace qm384::service::api {

class WebServer {
  public:
    WebServer(const Converters &converters, record::Recording &recording,
              http::ClientLimits limits);
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Binds to the address (port 0: a free one); the address and port that the
    // socket got, or nothing and why.
    std::optional<http::SocketAddress> bind(const http::ListenAddress &address, std::string &why);
    // Whether this build has a TLS library (the Windows builds have none).
    static bool tls_built();
    // TLS with this certificate chain and key (PEM), before run().
    // The token's cookie is then kept to TLS too.
    Refusal use_tls(const std::string &certificate, const std::string &key);
    // The rules for every request from now on; before run().
    void set_policy(http::AccessPolicy policy);
    // MQTT's connection and drops in /api/status and /metrics; before run().
    void set_mqtt(const mqtt::MqttPublisher *mqtt);
    // The history for /api/history?from=, /api/status and /metrics; before run().
    void set_history(const history::Store *store);
    // The alarms in /api/alarms, /metrics and the event stream; before run().
    void set_alarms(alarms::Board *alarms);
    // Before run(): `tick` every `period` on the thread that serves HTTP.
    void every(std::chrono::microseconds period, std::function<void()> tick);
    // Serves until stop(); on any thread. The streams are asked for what is new on each
    // samples_added() and once a second.
    void run();
    // Also before run(): run() then returns at once.
    void stop();
    // From the thread that added samples to a feed, at once after: the streams send them.
    void samples_added();

  private:
    const Converters &converters_;
    record::Recording &recording_;
    std::optional<http::AccessPolicy> policy_;
    bool tls_ = false;
    std::unique_ptr<http::HttpServer> http_;
    std::mutex tick_mutex_;
    std::condition_variable tick_;
    bool ended_ = false; // under tick_mutex_
    const mqtt::MqttPublisher *mqtt_ = nullptr;
    const history::Store *history_ = nullptr;
    alarms::Board *alarms_ = nullptr;
};

} // namespace qm384::service::api
