// One line of the results: a figure with its repetitions, its ratio to a
// reference measured in the same run, and its goal.
#pragma once

#include "bench/suite/stats.h"

#include <optional>
#include <string>
#include <vector>

namespace bench {

enum class Verdict { pass, fail, reference, not_run };

struct Row {
    std::string name;
    std::string unit; // us, ms, /s, ms/s, %, MiB, allocs
    Summary figure;
    std::optional<double> ratio;
    std::string ratio_to; // what the ratio is against: floor, wire
    std::string goal;
    Verdict verdict = Verdict::reference;
    std::string note; // why a row was not run, or what it found
};

// A measured row: its figure summarized from the samples, no ratio or goal yet.
Row row_of(std::string name, std::string unit, std::vector<double> samples);

// A row that could not be measured, and why.
Row not_run(std::string name, std::string note);

// pass or fail from a condition.
Verdict verdict_of(bool met);

} // namespace bench
