// How the element panel loops a sound: how many rounds, the pause between
// them and the speed of each round (a stepped loop speeds up round by round),
// with the speeds' text as the settings store keeps it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace svk {

struct LoopSettings {
    int rounds = 3;     // 0: until the learner stops it
    int pauseMs = 1000; // silence between two rounds
    // The speed of each round in order; the rounds after the last step keep
    // its speed. Empty: every round at 1.0.
    std::vector<double> speeds{1.0};
};

inline constexpr int kMaxLoopRounds = 99;
inline constexpr int kMaxLoopPauseMs = 10000;
// The speeds a round can be played at, in steps of kLoopSpeedStep.
inline constexpr double kMinLoopSpeed = 0.5, kMaxLoopSpeed = 1.5, kLoopSpeedStep = 0.05;

// The speed of round `round` (from 0).
double loopRoundSpeed(const LoopSettings& settings, int round);

// Reads "0.75 1.0 1.25" (blanks, commas, "→" or a trailing "x"/"×" between the
// numbers). Each speed snaps to its 0.05 step. Nothing (nullopt) when an item
// is not a number or lies outside 0.5 .. 1.5, or when there are none.
std::optional<std::vector<double>> parseLoopSpeeds(std::string_view text);
// "0.75 1.00 1.25", which parseLoopSpeeds reads back as it was.
std::string formatLoopSpeeds(const std::vector<double>& speeds);

} // namespace svk
