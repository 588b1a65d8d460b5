#include "sim/signals.h"

#include <cmath>

namespace qm384::sim {
namespace {

constexpr double pi = 3.14159265358979323846;

// Position in the period, 0 up to 1.
double phase(double seconds, double period) {
    // fmod keeps the sign of its argument: -0.25 becomes 0.75 below.
    const double p = std::fmod(seconds / period, 1.0);
    return p < 0 ? p + 1.0 : p;
}

double sine(double seconds, double period) {
    return std::sin(2 * pi * phase(seconds, period));
}
double triangle(double seconds, double period) {
    // Rises from -1 at phase 0 to 1 at phase 0.5, then falls back.
    return 1.0 - 4.0 * std::fabs(phase(seconds, period) - 0.5);
}
double ramp(double seconds, double period) {
    return 2.0 * phase(seconds, period) - 1.0;
}

// Each shape gives -1..1.
double shape(int channel, double t) {
    switch (channel) {
    case 0:
        return sine(t, 10.0);
    case 1:
        return triangle(t, 8.0);
    case 2:
        return ramp(t, 6.0);
    case 3:
        return sine(t + 1.0, 4.0);
    case 4:
        return triangle(t, 12.0);
    case 5:
        return -ramp(t, 9.0);
    case 6:
        return sine(t, 15.0);
    default:
        // Halving the sum of two sines keeps it within -1..1.
        return 0.5 * (sine(t, 7.0) + sine(t, 3.0));
    }
}

} // namespace

Values SignalSource::at(double seconds) const {
    if (!moving_)
        return fixed_;
    constexpr int band = 512;
    constexpr double swing = 240.0; // stays 16 counts inside the band on either side
    Values v{};
    // For k = 1 the centre is 768 and the reading runs from 528 to 1008.
    for (int k = 0; k < 8; ++k)
        v[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(
            k * band + band / 2 + std::lround(swing * shape(k, seconds)));
    return v;
}

} // namespace qm384::sim
