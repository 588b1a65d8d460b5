// The Modbus TCP gateway of qm384 serve: one unit id per converter, answered from the latest
// reading the service holds, on a thread of its own. Bounded: at most most_clients at once
// (one more is closed at once), an idle client closed after idle_limit, a request that is
// not whole within request_limit closed, clients outside `allow` closed at once. Discrete
// inputs: one per alarm, 1 while it is active or latched; its coil (with allow_ack) acknowledges.
#pragma once

#include "config/config.h"
#include "service/alarms/board.h"
#include "service/converter.h"
#include "service/modbus/report.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qm384::service::modbus {

constexpr std::size_t most_clients = 64;
constexpr std::chrono::seconds idle_limit{60};
constexpr std::chrono::seconds request_limit{5};

struct Unit {
    std::uint8_t id = 0;
    const service::Converter *converter = nullptr;
};

struct GatewayState;

class Gateway {
  public:
    // `alarms` (or nullptr): the discrete inputs, one per alarm, and their coils.
    Gateway(config::Modbus settings, std::vector<Unit> units, alarms::Board *alarms);
    ~Gateway(); // stops
    Gateway(const Gateway &) = delete;
    Gateway &operator=(const Gateway &) = delete;

    // Binds the listen address and serves from a thread of its own; "" or why not.
    std::string start();
    void stop();
    // From any thread.
    Counts counts() const;

  private:
    std::unique_ptr<GatewayState> state_;
};

} // namespace qm384::service::modbus
