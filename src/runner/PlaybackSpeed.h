// The speeds a sound can be played at: 0.5× to 1.5× in steps of 0.05, kept
// as whole hundredths so that a step up and a step down meet the same speed
// and a cache key never differs by a rounding.
#pragma once

#include <cmath>

namespace svk {

inline constexpr int kSpeedMinPercent = 50;
inline constexpr int kSpeedMaxPercent = 150;
inline constexpr int kSpeedStepPercent = 5;

// The nearest speed of the scale, in hundredths; 1.0 for what is not a number.
inline int speedPercent(double speed) {
    if (!std::isfinite(speed)) return 100;
    const long steps = std::lround(speed * 100.0 / kSpeedStepPercent);
    const int p = static_cast<int>(steps) * kSpeedStepPercent;
    return p < kSpeedMinPercent ? kSpeedMinPercent : p > kSpeedMaxPercent ? kSpeedMaxPercent : p;
}

inline double quantizeSpeed(double speed) {
    return speedPercent(speed) / 100.0;
}

// One step up (+1) or down (-1) the scale, held at its ends.
inline double stepSpeed(double speed, int direction) {
    return quantizeSpeed((speedPercent(speed) + direction * kSpeedStepPercent) / 100.0);
}

} // namespace svk
