// The HTTP side of qm384 serve: the page, its event stream and history, the
// record control, and /metrics, each behind the access rules.
#pragma once

#include "access.h"
#include "client_limits.h"
#include "feed.h"
#include "recorder.h"

#include <memory>
#include <optional>

namespace qm384::serve {

class HttpServer;
class MqttPublisher;

class WebServer {
  public:
    WebServer(Feed &feed, Recorder &recorder, ClientLimits limits);
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Binds to the address (port 0: a free one); the address and port that the
    // socket got, or nothing.
    std::optional<SocketAddress> bind(const ListenAddress &address);
    // Whether this build has a TLS library (the Windows builds have none).
    static bool tls_built();
    // TLS with this certificate chain and key (PEM), before run(); "" or why not.
    // The token's cookie is then kept to TLS too.
    std::string use_tls(const std::string &certificate, const std::string &key);
    // The rules for every request from now on; before run().
    void set_policy(AccessPolicy policy);
    // MQTT's connection and drops in /api/status and /metrics; before run().
    void set_mqtt(const MqttPublisher *mqtt);
    // Serves until stop() and feed.stop() were both called; on any thread.
    void run();
    // Also before run(): run() then returns at once.
    void stop();

  private:
    Feed &feed_;
    Recorder &recorder_;
    std::optional<AccessPolicy> policy_;
    bool tls_ = false;
    std::unique_ptr<HttpServer> http_;
    const MqttPublisher *mqtt_ = nullptr;
};

} // namespace qm384::serve
