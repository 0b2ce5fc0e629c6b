// The comparison by ear: one sound, in the lesson's channel layout, made of a
// model and a learner's take (both mono 16-bit at the lesson's rate). Either
// the model and then the take after a short pause, or both at once with the
// model in the left ear and the take in the right, their time 0 together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace svk::takes {

enum class CompareMode {
    ModelThenTake, // the model, a pause, the take; both ears each time
    ModelLeftTakeRight,
    TakeAlone, // the take by itself, both ears
};

// Interleaved 16-bit frames of `channels` (1 or 2). A mono lesson cannot
// part the ears: "at once" then plays the two mixed (halved, so nothing
// clips). `pauseSamples` of silence lie between model and take.
std::vector<int16_t> compareSound(const std::vector<int16_t>& model,
                                  const std::vector<int16_t>& take, CompareMode mode,
                                  unsigned channels, size_t pauseSamples);

} // namespace svk::takes
