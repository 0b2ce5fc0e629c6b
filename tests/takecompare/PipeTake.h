// A take recorded as the learner's is: a sound written in real time into a
// private PulseAudio's pipe source and captured through the sound-server
// input by the take recorder. The take's time 0 is the moment the sound's
// first sample was written, so a sound that begins with 0.4 s of silence
// stands for a learner who began 0.4 s into the turn.
#pragma once

#include "PulseRig.h"

#include <cstdint>
#include <string>
#include <vector>

namespace svk::test {

struct PipeTake {
    bool ok = false;
    std::string why;           // when not ok
    std::vector<int16_t> take; // mono at the rig's rate
};

// sound: mono at `rate` (the rig's, started with its pipe source). The take
// runs `seconds` from the sound's first sample; silence is fed after it.
PipeTake recordThroughPipe(PulseRig& rig, unsigned rate, const std::vector<int16_t>& sound,
                           double seconds);

} // namespace svk::test
