// How loud the learner's input was over a take: the loud frames' level, the
// peak and the samples clipped at full scale, with the verdict the level
// advice rests on. Pure C++.
#pragma once

#include "takecompare/TakeComparison.h"

#include <cstdint>
#include <span>

namespace svk::takes {

// Speech whose loud frames stay below this (dBFS) is too quiet to time well.
inline constexpr double kQuietestSpeechDb = -40;
// This many clipped samples (in runs of three or more) make a take clipped.
inline constexpr long kMostClippedSamples = 30;

// take: mono 16-bit at `rate`.
InputLevel measureLevel(std::span<const int16_t> take, int rate);

} // namespace svk::takes
