// Where a take ends: it runs at least to the model's end and the tail after
// it, and on while the learner still speaks there (a shadower lags the
// model), up to what was captured. Pure C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace svk::takes {

// How long the take may run on past the tail while the learner speaks (ms).
inline constexpr int kMostRunOnMs = 1500;
// Quiet kept after the learner's last sound (ms).
inline constexpr int kQuietAfterSpeechMs = 300;

// The take's length in samples: at least `least`, else where the learner's
// last sound ends plus a little quiet, never beyond take.size(). A frame
// (20 ms) is sound when it stands 12 dB above the take's quietest tenth
// (that threshold kept between -50 and -35 dBFS).
size_t takeEndAfterSpeech(const std::vector<int16_t>& take, unsigned rate, size_t least);

} // namespace svk::takes
