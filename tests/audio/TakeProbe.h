// The take-offset probe of the audio tests and benchmarks, on a private
// PulseAudio with a null sink and a pipe source: a silent turn is played
// through the player and the sound-server output, as the drill plays it,
// while a click train is fed into the pipe source, its every click written
// at a steady-clock time the feeder notes; the turn is recorded through the
// sound-server input and cut by the take recorder. Each click must sit in the take at (its feed time - the moment
// the turn's first sample is heard) from the take's start.
#pragma once
#include "PulseRig.h"

#include <cstdint>
#include <string>
#include <vector>

namespace svk::test {

struct TakeProbeResult {
    bool ok = false;
    std::string why;              // when not ok
    std::vector<double> errorsMs; // found - expected, per click inside the turn
    std::vector<int16_t> take;    // the take as the recorder cut it
    std::vector<long> missing;    // expected click positions with no click found
};

// Plays one silent turn of `turnSeconds` on the rig (started with its pipe
// source) and measures where the fed clicks landed in the take.
TakeProbeResult probeTakeOffset(PulseRig& rig, unsigned rate, double turnSeconds);

} // namespace svk::test
