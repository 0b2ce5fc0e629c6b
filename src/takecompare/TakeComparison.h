// What a comparison of a take with the model gives the window, and the
// comparer behind it. The comparer lives in the run-time module
// saruvok-compare (pitch and features with aubio, word times with the
// aligner), so the player's start maps none of those libraries; this header
// holds only plain types the window and the module share.
#pragma once

#include "takecompare/CompareInput.h"

#include <string>
#include <vector>

namespace svk::takes {

// One model word and where the learner said it.
struct WordTiming {
    std::string text;              // as the lesson writes it
    double modelStart = 0, modelEnd = 0; // seconds on the model's axis
    bool spoken = true;            // false: nothing to say (punctuation alone)
    bool heard = false;            // found in the take, with speech under it
    bool otherWord = false;        // not heard: the speech in its place sounds like another word
    double takeStart = -1, takeEnd = -1; // seconds on the take's axis; -1 when not heard
    double offsetMs = 0;           // takeStart - modelStart; > 0: late
    // The model's start the offset is measured from: as the aligner hears
    // it in the model, or the given time.
    double referenceStart = 0;

    // Against the model's rhythm (see Rhythm.h), for heard words: the start
    // after the learner's delay and tempo are taken out (ms, > 0: late), the
    // length against the model's at the take's tempo (1: the same; 0 when
    // unknown), and a pause before the word that only one of them makes.
    double rhythmMs = 0;
    double lengthRatio = 0;
    enum class Pause { None, MissedModels, Added } pauseBefore = Pause::None;
    double modelPauseMs = 0, takePauseMs = 0; // before this word; 0 when none
};

// The rhythm of the whole take (see Rhythm.h).
struct RhythmSummary {
    bool valid = false;           // at least two heard words: tempo and rhythm are known
    double startDelayMs = 0;      // the first heard word's lag behind the model
    bool hasDelay = false;        // some word was heard
    double speedRatio = 1;        // the model's time for the words over the take's: > 1 faster
    double rhythmMs = 0;          // mean absolute deviation of the word starts (the measure)
    double lengthCorrelation = 0; // of the word lengths, take against model (-1..1)
    bool hasCorrelation = false;  // three heard words or more
    int missedPauses = 0, addedPauses = 0;
    // The rhythm measure within 60 ms and no pause missed or added.
    bool rhythmKept() const {
        return valid && rhythmMs <= 60 && missedPauses == 0 && addedPauses == 0;
    }
};

// What the take held, for the learner's advice.
enum class TakeOutcome {
    Matched,    // the model's words were heard
    Silence,    // no speech at all
    OtherWords, // speech, but not these words
    NoWords,    // speech, but the model has no word times to hold it against
};

// The input's level over the take, for the level advice.
struct InputLevel {
    double speechDb = -120;  // the loud frames' level (95th percentile of 10 ms RMS), dBFS
    double peakDb = -120;    // the highest sample, dBFS
    long clippedSamples = 0; // samples at full scale in runs of three or more
    enum class Verdict { Ok, TooQuiet, Clipped } verdict = Verdict::Ok;
};

struct TakeComparison {
    bool ok = false;               // false: the comparison failed; `error` says why
    std::string error;             // one English sentence

    // Curves on the model's time axis, one value per frame of frameSeconds
    // from the model's first sample. Waveforms are each frame's lowest and
    // highest sample (-1..1); pitch is in Hz, 0 where unvoiced. The take's
    // curves are mapped onto the model's frames through the time warp.
    double frameSeconds = 0.01;
    double takeSeconds = 0; // the take's length
    std::vector<float> modelLow, modelHigh, modelPitch;
    std::vector<float> takeLow, takeHigh, takePitch;
    // warp[i]: the take's frame matched with model frame i.
    std::vector<int> warp;

    // Timing of the model's words in the take.
    std::vector<WordTiming> words;
    bool takeHeard = false;        // the take holds speech that matches the text
    int heardWords = 0;
    double averageOffsetMs = 0;    // over the heard words
    RhythmSummary rhythm;
    TakeOutcome outcome = TakeOutcome::Silence;
    std::string recognised; // OtherWords: what the recognizer heard instead (may be empty)
    InputLevel level;

    // Where the time went (seconds of wall time), for the benchmark.
    double analysisSeconds = 0, timingSeconds = 0;
};

// The comparer: both methods block, are safe to call from any thread (one
// comparison runs at a time) and never throw.
class TakeComparer {
public:
    virtual ~TakeComparer() = default;
    // Loads the recognizer and its dictionary so the first comparison does
    // not wait for them; returns an English sentence when it cannot.
    virtual std::string warmUp() = 0;
    // Gets ready for a take of this model (its words aligned while the
    // learner speaks); input.take is not read. Failures wait for compare().
    virtual void prepare(const CompareInput& input) = 0;
    virtual TakeComparison compare(const CompareInput& input) = 0;
};

} // namespace svk::takes

// The module's one exported factory: a new comparer, owned by the caller.
extern "C" {
using SvkCreateTakeComparer = svk::takes::TakeComparer* (*)();
inline constexpr const char* kSvkCreateTakeComparerSymbol = "svk_create_take_comparer";
}
