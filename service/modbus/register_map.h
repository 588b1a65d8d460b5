// What a unit id answers: the registers of its converter's latest reading, and which requests
// get an exception instead. One unit per converter; nothing here waits on one.
#pragma once

#include "acquisition/named_channel.h"
#include "config/config.h"
#include "service/feed.h"
#include "service/modbus/request.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace qm384::service::modbus {

// Input registers (FC 04; FC 03 reads the same); the addresses between the blocks are not
// in the map.
constexpr std::uint16_t raw_first = 0;     // 0-7: ch1..ch8 as the converter sends them
constexpr std::uint16_t value_first = 100; // 100-115: ch1..ch8 as float32 in their unit (mV)
constexpr std::uint16_t state_first = 200; // 200-201 sequence, 202 age (ms), 203 status
constexpr std::size_t register_count = 204;
using Registers = std::array<std::uint16_t, register_count>;

// Register 203.
enum class UnitStatus : std::uint16_t { good = 0, failing = 1, away = 2 };

// One unit at one moment.
struct UnitState {
    Registers registers{};
    bool values = false; // a good reading to give, from a converter that is there
};

// Two registers of a 32-bit value, in the file's word order.
void put_32(Registers &registers, std::size_t at, std::uint32_t value, config::WordOrder order);

UnitState unit_state(const service::DeviceStatus &status,
                     const std::vector<acquisition::NamedChannel> &named, config::WordOrder order,
                     std::chrono::system_clock::time_point now);

// no_exception (the registers answer) or the exception that the request gets. `unit` is
// nullptr for a unit id that no converter has; `alarms` is the number of discrete inputs.
Exception check(const Request &request, const UnitState *unit, bool allow_ack, std::size_t alarms);

} // namespace qm384::service::modbus
