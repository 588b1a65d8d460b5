// An HttpServer with the given handler on a free port of 127.0.0.1, served on a thread of its
// own from construction until destruction.
#pragma once

#include "service/http/server.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace qm384::service::http::testing {

class LoopbackServer {
  public:
    explicit LoopbackServer(HttpHandler handler) : server_(std::move(handler), ClientLimits{}) {
        ListenAddress listen;
        listen.host = "127.0.0.1";
        std::string why;
        const std::optional<SocketAddress> bound = server_.bind(listen, why);
        EXPECT_TRUE(bound) << why;
        if (!bound)
            return;
        port_ = bound->port;
        serving_ = std::thread([this] { server_.run(); });
    }
    ~LoopbackServer() {
        if (!serving_.joinable())
            return;
        server_.stop();
        serving_.join();
    }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    // 0 when it could not bind.
    int port() const { return port_; }

  private:
    HttpServer server_;
    int port_ = 0;
    std::thread serving_;
};

} // namespace qm384::service::http::testing
