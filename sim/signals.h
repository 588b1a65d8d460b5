// What the simulated converter measures: eight slowly moving default signals,
// or fixed values.
#pragma once

#include "sim/frames.h"

namespace qm384::sim {

class SignalSource {
  public:
    // The moving default signals. Channel k (1..8) stays in its own band of
    // 512 counts, (k-1)*512 to k*512-1, so the eight readings are always distinct
    // 12-bit values, each with its own shape and period (sine, triangle, ramp).
    SignalSource() = default;
    // The same values at every reading.
    explicit SignalSource(const Values &fixed) : fixed_(fixed), moving_(false) {}

    // The readings at this many seconds after the start.
    Values at(double seconds) const;

  private:
    Values fixed_{};
    bool moving_ = true;
};

} // namespace qm384::sim
