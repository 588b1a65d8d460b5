// Rounds of all-channels exchanges: each contender in its own process against
// one in-process responder, which times the gap between two requests. Rounds
// alternate between contenders, each round in a different order, and a ratio
// between two contenders is taken within a round and then over the rounds, so
// that drift of a shared machine hits all alike.
#pragma once

#include "bench/suite/sections.h"

#include <string>
#include <vector>

namespace bench {

struct Contender {
    std::string name;
    std::vector<std::string> argv; // the count follows
    std::vector<double> latencies_ns;
    std::vector<double> round_medians_ns;
    std::string refusal; // set once it would not run
};

// Runs every contender that has not refused, rounds times, each round on one
// CPU picked afresh for it.
void run_rounds(std::vector<Contender> &contenders, const Paths &paths, std::size_t rounds);

// The median over the rounds of c's time against reference's.
double ratio_of(const Contender &c, const Contender &reference);

// c's time per exchange, with its ratio to reference's.
Row latency_row(const std::string &name, const Contender &c, const Contender &reference,
                const std::string &ratio_to);

} // namespace bench
