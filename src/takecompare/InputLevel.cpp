// How loud the learner's input was (see InputLevel.h).
#include "takecompare/InputLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace svk::takes {

namespace {

double dbOf(double amplitude) {
    // Amplitudes at or below 1e-6 read as -120 dB, which keeps silence off log10(0).
    return amplitude > 1e-6 ? 20.0 * std::log10(amplitude) : -120.0;
}

} // namespace

InputLevel measureLevel(std::span<const int16_t> take, int rate) {
    InputLevel level;
    if (take.empty() || rate <= 0) return level;
    int peak = 0;
    long run = 0;
    for (const int16_t s : take) {
        const int a = std::abs(int(s));
        peak = std::max(peak, a);
        // A sample counts as full scale at 32767 or -32768. Only runs of three or more count: the
        // third sample adds 3 at once and each later one adds 1, so a run of 5 gives 5 and a run
        // of 2 gives 0.
        if (a >= 32767) {
            ++run;
            if (run == 3)
                level.clippedSamples += 3;
            else if (run > 3)
                ++level.clippedSamples;
        } else {
            run = 0;
        }
    }
    level.peakDb = dbOf(peak / 32768.0);

    // Frames are 10 ms (48000 Hz gives 480 samples), and a partial frame at the end is left out.
    const size_t frame = std::max<size_t>(1, size_t(rate) / 100);
    std::vector<double> rms;
    for (size_t i = 0; i + frame <= take.size(); i += frame) {
        double sum = 0;
        for (size_t k = i; k < i + frame; ++k)
            sum += double(take[k]) * take[k];
        rms.push_back(std::sqrt(sum / double(frame)) / 32768.0);
    }
    if (!rms.empty()) {
        // The 95th percentile of frame levels is used: with 200 frames that is index 190, so
        // pauses do not pull the level down.
        const size_t at = std::min(rms.size() - 1, rms.size() * 95 / 100);
        std::nth_element(rms.begin(), rms.begin() + long(at), rms.end());
        level.speechDb = dbOf(rms[at]);
    }
    // A clipped take is reported as Clipped even when it is also quiet.
    if (level.clippedSamples >= kMostClippedSamples)
        level.verdict = InputLevel::Verdict::Clipped;
    else if (level.speechDb < kQuietestSpeechDb)
        level.verdict = InputLevel::Verdict::TooQuiet;
    return level;
}

} // namespace svk::takes
