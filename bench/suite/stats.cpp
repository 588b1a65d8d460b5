#include "bench/suite/stats.h"

#include <algorithm>
#include <cmath>

namespace bench {
namespace {

double percentile(const std::vector<double> &sorted, double p) {
    // For 10 samples, p 0.5 gives rank 5, index 4.
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

} // namespace

Summary summarize(std::vector<double> samples) {
    Summary s;
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    s.reps = samples.size();
    s.median = percentile(samples, 0.5);
    s.p95 = percentile(samples, 0.95);
    s.p99 = percentile(samples, 0.99);
    s.max = samples.back();
    return s;
}

} // namespace bench
