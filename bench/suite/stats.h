// Median, 95th and 99th percentile of a row's repetitions.
#pragma once

#include <cstddef>
#include <vector>

namespace bench {

struct Summary {
    std::size_t reps = 0;
    double median = 0;
    double p95 = 0;
    double p99 = 0;
    double max = 0;
};

// Nearest-rank percentiles; an empty sample gives all zeros.
Summary summarize(std::vector<double> samples);

} // namespace bench
