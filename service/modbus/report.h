// The gateway in /api/status and /metrics: its clients, its requests by function and its
// exceptions by code.
#pragma once

#include "service/modbus/request.h"

#include <array>
#include <cstdint>
#include <string>

namespace qm384::service::modbus {

// The functions counted each by itself; every other one counts as "other".
constexpr std::array<std::uint8_t, 10> counted_functions = {0x01, 0x02, 0x03, 0x04, 0x05,
                                                            0x06, 0x0f, 0x10, 0x16, 0x17};
constexpr std::array<Exception, 5> counted_exceptions = {
    illegal_function, illegal_address, illegal_value, gateway_path, gateway_target};

struct Counts {
    std::string listen; // as bound: "127.0.0.1:1502", "[::]:1502"
    std::uint64_t clients = 0;
    std::array<std::uint64_t, counted_functions.size() + 1> requests{}; // the last: other
    std::array<std::uint64_t, counted_exceptions.size()> exceptions{};
    std::uint64_t refused = 0; // connections closed at once: outside allow, or one too many
};

std::size_t function_slot(std::uint8_t function);
std::size_t exception_slot(Exception code);

// "0x04": how the protocol's documents write a code, and the label value.
std::string code_text(std::uint8_t code);

std::string metrics_text(const Counts &counts);
// {"listen":"...","clients":N,"requests":{"0x04":N,...},"exceptions":{"0x02":N,...},"refused":N}
std::string status_json(const Counts &counts);

} // namespace qm384::service::modbus
