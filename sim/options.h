// The command line of qm384-sim.
#pragma once

#include "sim/faults.h"
#include "sim/frames.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm384::sim {

extern const char usage_text[];

struct Options {
    std::optional<Values> values; // fixed values instead of the moving signals
    std::string values_file;      // values read again whenever this file changes
    bool instant = false;
    Fault fault;
    std::uint64_t fault_after = 0;
    std::uint64_t fault_every = 1;
    std::uint64_t fault_count = UINT64_MAX;
    double fault_rate = 1.0;
    std::uint64_t seed = 1;
    std::optional<std::uint64_t> hangup_after;
    std::string link;
    std::string log;
    std::string stats;
    bool lifeline = false;
    std::optional<int> com;           // port number for QM384_COM<N>
    std::vector<std::string> command; // what --com runs
};

struct ParsedOptions {
    Options options;
    bool help = false;
    std::string error; // empty when the command line is good
};

// "V1,...,V8", each -32768..65535 (taken as a 16-bit pattern).
bool parse_values(std::string_view text, Values &out);

ParsedOptions parse_options(const std::vector<std::string> &args); // without the program name

} // namespace qm384::sim
