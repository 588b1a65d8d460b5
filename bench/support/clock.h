// One clock for every figure of the suite.
#pragma once

#include <cstdint>
#include <ctime>

namespace bench {

inline std::int64_t monotonic_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace bench
