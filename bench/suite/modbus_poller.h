// Modbus TCP clients as a SCADA system runs them: each on a connection of its own, polling
// every register block of every unit at a fixed rate.
#pragma once

#include <cstddef>
#include <vector>

namespace bench {

struct Polled {
    std::vector<double> answer_ms; // each request, from its write to its whole answer
    std::vector<double> age_ms;    // register 202 of each answer of the state block
    std::size_t failures = 0;      // answers that were exceptions, short, or never came
};

// `clients` threads, each reading registers 0-7, 100-115 and 200-203 of each unit in turn,
// `rate_hz` times a second for `seconds`, from the gateway on the loopback port.
Polled poll_modbus(int port, int clients, const std::vector<int> &units, int rate_hz, int seconds);

} // namespace bench
