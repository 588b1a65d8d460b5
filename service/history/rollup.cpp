#include "service/history/rollup.h"

#include <algorithm>

namespace qm384::service::history {

std::array<double, 8> channel_values(const std::vector<NamedChannel> &named, const Values &raw) {
    std::array<double, 8> out{};
    for (std::size_t k = 0; k < raw.size(); ++k)
        out[k] = raw[k];
    for (const NamedChannel &n : named)
        out[n.channel - 1] = named_value(n, raw[n.channel - 1]);
    return out;
}

void add_to_bucket(Bucket &bucket, const std::array<double, 8> &values) {
    Bucket one;
    one.start_ns = bucket.start_ns;
    one.count = 1;
    one.min = one.mean = one.max = values;
    merge_bucket(bucket, one);
}

void merge_bucket(Bucket &into, const Bucket &other) {
    if (other.count == 0)
        return;
    if (into.count == 0) {
        into = other;
        return;
    }
    const double total = static_cast<double>(into.count + other.count);
    for (std::size_t k = 0; k < 8; ++k) {
        into.min[k] = std::min(into.min[k], other.min[k]);
        into.max[k] = std::max(into.max[k], other.max[k]);
        into.mean[k] = (into.mean[k] * static_cast<double>(into.count) +
                        other.mean[k] * static_cast<double>(other.count)) /
                       total;
    }
    into.count += other.count;
}

} // namespace qm384::service::history
