// The rhythm of a take against the model's, from the word times alone: the
// learner's starting delay (the first heard word's lag) is taken out, then
// the take's tempo (a line through the word starts), and what is left per
// word is its start against the model's rhythm and its length against the
// model's at that tempo. Pauses the model makes and the take does not (and
// the reverse) are marked. The rhythm measure is the mean absolute deviation
// of the word starts after the delay and the tempo are removed, in ms of the
// take. Pure C++.
#pragma once

#include "takecompare/TakeComparison.h"

#include <vector>

namespace svk::takes {

// A pause counts from this long (seconds, on the model's time scale).
inline constexpr double kLeastPause = 0.25;
// A word's start within this of the model's rhythm (ms) is on the rhythm.
inline constexpr double kOnRhythmMs = 60;

// Fills every heard word's rhythm fields and returns the summary. Words
// not heard (or with nothing to say) take no part.
RhythmSummary measureRhythm(std::vector<WordTiming>& words);

} // namespace svk::takes
