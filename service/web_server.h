// The HTTP side of qm384 serve: the page, its event stream and history, the
// record control, and /metrics, each behind the access rules.
#pragma once

#include "access.h"
#include "feed.h"
#include "recorder.h"

#include <memory>
#include <optional>

namespace httplib {
class Server;
}

namespace qm384::serve {

class WebServer {
  public:
    WebServer(Feed &feed, Recorder &recorder);
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Binds to the address (port 0: a free one); the address and port that the
    // socket got, or nothing.
    std::optional<SocketAddress> bind(const ListenAddress &address);
    // The rules for every request from now on; before run().
    void set_policy(AccessPolicy policy);
    // Serves until stop(); on any thread.
    void run();
    void stop();

  private:
    void add_routes();
    Feed &feed_;
    Recorder &recorder_;
    std::optional<AccessPolicy> policy_;
    std::unique_ptr<httplib::Server> server_;
    std::uintptr_t socket_ = 0; // the last one made to bind
};

} // namespace qm384::serve
