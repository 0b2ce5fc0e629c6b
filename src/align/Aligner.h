// Forced alignment of a transcript to a recording with PocketSphinx. The
// recognizer only follows a grammar made from the known words, so it finds
// where each word is, not what was said. Long recordings go window by window:
// each window holds the next sentences (about twenty seconds of speech) and
// a look-ahead of the text after them; the sentences are kept, and so are
// the look-ahead's that the next sentence follows well inside the window,
// and the next window starts where the last kept word ends. Memory stays
// flat and time grows linearly with the length. A recording without a high
// band (made at 8 kHz) is given one for the recognizer; the front end's
// noise removal is used only on a noisy recording.
//
// Sentences with subtitle cues are searched from their cue on, in batches
// that end at a gap between cues (music, an advertisement), which is passed
// over undecoded. A sentence placed outside its cue (with cueSlack either
// side) or not matching there is set aside, and the next one is searched
// from the last words kept, near its own cue: one wrong cue stays local.
// Stretches without speech longer than two seconds are passed over, and
// where too little sound is left for the next sentence the search stops,
// its sentences marked noSpeech: two hours of silence cost no decoding,
// and the progress follows the audio passed.
//
// A constrained recognizer aligns any text, so each sentence is also scored
// against a free phone loop over the same frames: the gap between the two
// (per frame, natural log) is low when the text is what was said and high
// when it is not. Each word is scored the same way over its own frames, so
// a sentence with one word changed is refused naming that word; a word that
// score leaves in doubt is heard again alone, against loops of phones that
// take its stretch when it was not said (see AlignOptions::checkWordAbove).
// A sentence that does not match is left to a loop of phones while the next
// one is placed, so it does not pull the next along.
#pragma once
#include "align/Pronouncer.h"
#include "align/QuietestPoint.h"
#include "align/TextNormalizer.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace svk::align {

class AlignError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The aligner's sample rate: the acoustic model's.
constexpr int kAlignRate = 16000;

// One written token of the transcript: its spoken forms, whose words all
// have entries in the lexicon given to the aligner.
struct AlignToken {
    std::vector<SpokenForm> forms;
};
struct AlignSentence {
    std::vector<AlignToken> tokens;
    // Where a subtitle cue says the sentence is (seconds; -1 when unknown):
    // the sentence is searched near it, so one wrong cue stays local.
    double cueStart = -1, cueEnd = -1;
};

struct TokenTime {
    double start = -1, end = -1; // seconds; -1 when the token was not found
    double scoreGap = 0;         // the word's own frames: phone loop minus grammar, nats per frame
    bool matched = false;        // found, and scoreGap within the limit or too short to judge
    // Heard again alone (AlignOptions::checkWordAbove): phones minus the
    // word over its stretch, nats per frame; NaN when not heard again.
    double checkGap = std::numeric_limits<double>::quiet_NaN();
};

struct SentenceAlignment {
    std::vector<TokenTime> tokens;
    double start = 0, end = 0; // first word's start, last word's end
    double scoreGap = 0;       // phone loop minus grammar, nats per frame
    bool found = false;        // every token has a time
    bool matched = false;      // found, scoreGap within the limit and every word matched
    // Not found because the recording holds no speech from where it was to
    // be searched on (silence or steady noise to the end): the search stopped.
    bool noSpeech = false;
};

struct AlignOptions {
    std::string modelDir;             // empty: the pocketsphinx-en-us model
    double windowSpeech = 20.0;       // seconds of expected speech kept per window
    // Nats per frame; above it a sentence does not match. The phone loop
    // scores only every fourth frame's sounds, so a sentence read as written
    // scores well below zero: -2.9 to -1.3 on three synthetic voices (clean,
    // noisy, faster, slower and at 8 kHz), -2.8 to -1.5 on real human
    // voices (two speakers); a sentence of other words on a real voice scores from -1.0 up
    // (two-word ones; a longer one's words also go wrong one by one).
    double maxScoreGap = -1.0;
    // Nats per frame over one word's own frames; above it the word does not
    // match, and neither does its sentence. Judged only on words of at least
    // minJudgedWord seconds: a shorter word holds too few of the phone
    // loop's frames for its gap to mean much (short words read as written
    // score up to +5.4 on the synthetic voices). Measured: words of real
    // human voices read as written -3.6 to -1.1; words of the synthetic
    // voices read as written, 0.2 s and longer, up to +0.72 (3 of 480
    // sentences refused, each for one such word); a word changed
    // for another on a real voice -1.2 to +7.1, about half of them above
    // +0.3 and long enough to judge (a changed word is often squeezed into
    // less than 0.2 s by the words around it). Lower limits or shorter
    // judged words catch more changed words but refuse right synthetic
    // sentences (bench_align's sweep shows the trade). A changed word that
    // scores below zero here is one the phone loop cannot tell from the
    // word; a loop of phones beside every word in the grammar, to take a
    // word not said, made the decoding of the synthesized passage more than
    // six times slower and is not used.
    double maxWordGap = 0.3;
    double minJudgedWord = 0.2;
    // A word of at least minCheckedWord seconds whose gap is above
    // checkWordAbove is heard again alone: its stretch and wordCheckMargin
    // seconds either side decoded twice at every frame, once with the word
    // between loops of phones and once with the phones alone, each phone at
    // the probability wordCheckPhone. Where the phones alone fit better by
    // more than maxCheckGap nats per frame of the word, or no path takes the
    // word at all, the word does not match. Per frame, so a slow or a fast
    // speaker is judged alike; the phone loop fits noise as well as the word
    // does. Only in a quiet recording (see Aligner.cpp). Tuned on the
    // real voices' one-word changes (alsa-utils) and the synthesized
    // voices' right texts: changed words mostly have no path at all, right
    // words of the real voices scored up to -0.19, right words of 0.2 s
    // and more of the synthesized voices up to +2.07 (a diphone voice's
    // "looked"); shorter right words up to +4.9, so they are not judged.
    double checkWordAbove = -1.6;
    double minCheckedWord = 0.2;
    double wordCheckMargin = 0.25;
    double wordCheckPhone = 0.005;
    double maxCheckGap = 2.5;
    // Seconds around a sentence's cue searched for it. A sentence placed
    // wholly outside its cue and this slack does not match.
    double cueSlack = 2.5;
    double skipPenalty = 0;           // grammar probability of leaving a whole sentence out (0: never)
    double snapWindow = 0.012;        // word edges move to the quietest point this close
    // Close a gap between two words of a sentence that holds loud sound at
    // its quietest point, so a lesson's overlapped words drop none of the
    // speech. Timing a learner's take wants the words' own edges instead:
    // widened words would make other speech look like the model's words.
    bool closeGaps = true;
    // Added to the frame times of word starts and ends: the model's frames
    // place a word's end about 8 ms late and its start about 2 ms late
    // (measured on three synthetic voices with their own segment times).
    double startOffset = -0.002;
    double endOffset = -0.008;
};

// Called with the fraction of the audio aligned so far; may throw to stop.
using AlignTick = std::function<void(double)>;

class Aligner {
public:
    // Loads the acoustic model with a dictionary of the lexicon's words only.
    Aligner(const Lexicon& lexicon, const AlignOptions& options = {});
    ~Aligner();
    Aligner(const Aligner&) = delete;
    Aligner& operator=(const Aligner&) = delete;

    // audio: mono at kAlignRate, the whole recording (times are seconds from
    // its first sample).
    std::vector<SentenceAlignment> align(std::span<const int16_t> audio,
                                         const std::vector<AlignSentence>& sentences,
                                         const AlignTick& tick = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The recording's speech over its noise in dB, as a noise was mixed in: the
// mean power of the 20 ms stretches that stand out from the quietest tenth
// (less that noise) over the quietest tenth's power. A recording whose quiet
// stretches are digital silence measures kNoNoiseDb.
constexpr double kNoNoiseDb = 99;
double speechToNoiseDb(std::span<const int16_t> audio);
// Below this the words are lost in the noise: sentences that do not match
// there are put down to the noise, not to the text.
constexpr double kNoisySnrDb = 10;

// A stretch of the recording, seconds from its first sample.
struct TimeSpan {
    double start = 0, end = 0;
};

// Stretches of sound that stand out from the recording's background (well
// above its quietest tenth and not far below its loudest) for at least
// minSeconds, pauses of up to a third of a second included, where no word
// of the alignments lies and whose spectrum moves as speech does (music
// holds its notes): speech the text does not cover, for a warning.
std::vector<TimeSpan> uncoveredSpeech(std::span<const int16_t> audio,
                                      const std::vector<SentenceAlignment>& alignments,
                                      double minSeconds = 1.0);

} // namespace svk::align
