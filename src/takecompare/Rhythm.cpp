// The rhythm of a take against the model's (see Rhythm.h).
#include "takecompare/Rhythm.h"

#include <algorithm>
#include <cmath>

namespace svk::takes {

RhythmSummary measureRhythm(std::vector<WordTiming>& words) {
    RhythmSummary r;
    std::vector<WordTiming*> heard;
    for (auto& w : words) {
        w.rhythmMs = 0;
        w.lengthRatio = 0;
        w.pauseBefore = WordTiming::Pause::None;
        w.modelPauseMs = w.takePauseMs = 0;
        if (w.spoken && w.heard) heard.push_back(&w);
    }
    if (heard.empty()) return r;
    const WordTiming& first = *heard.front();
    r.hasDelay = true;
    r.startDelayMs = (first.takeStart - first.referenceStart) * 1000.0;
    if (heard.size() < 2) return r;

    // The tempo: the line through the origin that fits the take's starts
    // (from its first word) against the model's best.
    double mm = 0, mt = 0;
    for (const WordTiming* w : heard) {
        const double m = w->referenceStart - first.referenceStart,
                     t = w->takeStart - first.takeStart;
        mm += m * m;
        mt += m * t;
    }
    if (mm <= 1e-9 || mt <= 1e-9) return r;
    const double slope = mt / mm; // take seconds per model second
    r.valid = true;
    r.speedRatio = 1.0 / slope;

    double deviation = 0;
    for (WordTiming* w : heard) {
        const double m = w->referenceStart - first.referenceStart,
                     t = w->takeStart - first.takeStart;
        w->rhythmMs = (t - slope * m) * 1000.0;
        deviation += std::abs(w->rhythmMs);
        const double modelLength = w->modelEnd - w->modelStart,
                     takeLength = w->takeEnd - w->takeStart;
        if (modelLength > 0 && takeLength > 0) w->lengthRatio = takeLength / (slope * modelLength);
    }
    r.rhythmMs = deviation / double(heard.size());

    // Pauses between neighbours that were both heard, with no spoken word
    // between them left out; the take's on the model's time scale.
    const WordTiming* previous = nullptr;
    for (auto& w : words) {
        if (!w.spoken) continue;
        if (!w.heard) {
            previous = nullptr;
            continue;
        }
        if (previous) {
            const double model = std::max(0.0, w.modelStart - previous->modelEnd);
            const double take = std::max(0.0, w.takeStart - previous->takeEnd) / slope;
            w.modelPauseMs = model * 1000.0;
            w.takePauseMs = take * 1000.0 * slope;
            if (model >= kLeastPause && take < 0.4 * model && model - take > 0.15) {
                w.pauseBefore = WordTiming::Pause::MissedModels;
                ++r.missedPauses;
            } else if (take >= kLeastPause && model < 0.4 * take && take - model > 0.15) {
                w.pauseBefore = WordTiming::Pause::Added;
                ++r.addedPauses;
            }
        }
        previous = &w;
    }

    // The word lengths' correlation, take against model.
    if (heard.size() >= 3) {
        double sm = 0, st = 0;
        for (const WordTiming* w : heard) {
            sm += w->modelEnd - w->modelStart;
            st += w->takeEnd - w->takeStart;
        }
        const double n = double(heard.size());
        sm /= n;
        st /= n;
        double cov = 0, vm = 0, vt = 0;
        for (const WordTiming* w : heard) {
            const double a = w->modelEnd - w->modelStart - sm, b = w->takeEnd - w->takeStart - st;
            cov += a * b;
            vm += a * a;
            vt += b * b;
        }
        if (vm > 1e-12 && vt > 1e-12) {
            r.hasCorrelation = true;
            r.lengthCorrelation = cov / std::sqrt(vm * vt);
        }
    }
    return r;
}

} // namespace svk::takes
