// take_offset_error_ms: a silent turn of 2 s is played through the
// sound-server output on a private PulseAudio null sink while its pipe source
// (the default input) is fed a click every 185 ms, each click's write noted on
// the steady clock. The turn is recorded through the sound-server input and
// cut by the take recorder; a click written at time c must sit in the take at
// c - (the moment the turn's first sample is heard, from the output stream's
// own timing). The figure is the largest error over every click of eight
// turns, in milliseconds.
#include "PulseRig.h"
#include "TakeProbe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

int main() {
    constexpr unsigned kRate = 44100;
    svk::test::PulseRig rig;
    if (!rig.startWithPipeSource(kRate)) {
        std::printf("bench_takes: skipped, no private PulseAudio: %s\n", rig.why().c_str());
        return 0;
    }
    constexpr int kTurns = 8;
    double worst = 0, sum = 0;
    size_t clicks = 0, missing = 0;
    for (int t = 0; t < kTurns; ++t) {
        const auto r = svk::test::probeTakeOffset(rig, kRate, 2.0);
        if (!r.ok) {
            std::printf("bench_takes: turn %d: %s\n", t, r.why.c_str());
            continue;
        }
        missing += r.missing.size();
        for (double e : r.errorsMs) {
            worst = std::max(worst, std::fabs(e));
            sum += e;
            ++clicks;
        }
    }
    if (clicks == 0) {
        std::printf("bench_takes: no click measured\n");
        return 1;
    }
    std::printf("turns: %d of 2 s, %zu clicks placed, %zu missing, mean error %+.2f ms\n", kTurns,
                clicks, missing, sum / double(clicks));
    std::printf("FIGURE take_offset_error_ms: %.1f\n", missing ? 1000.0 : worst);
    return 0;
}
