#include "align/Aligner.h"
#include "align/MusicLike.h"
#include "align/TuningArgs.h"

#include <pocketsphinx.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <sstream>

#ifndef SVK_SPHINX_MODEL_DIR
#define SVK_SPHINX_MODEL_DIR "/usr/share/pocketsphinx/model/en-us"
#endif

#if defined(__SANITIZE_ADDRESS__)
// pocketsphinx 5prealpha's phone-loop search leaks the list behind its
// segment iterator (a few bytes per window); not ours to free. Weak: the
// player's dialog, which opens the aligner as a module, says the same.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libpocketsphinx.so\nleak:libsphinxbase.so\n";
}
#endif

namespace svk::align {

namespace fs = std::filesystem;

namespace {

constexpr double kFrame = 0.01; // the model's frame shift, seconds
constexpr size_t kFrameSamples = 160;
constexpr int kLoopTail = 30; // frames the phone loop runs on after the batch
// A look-ahead sentence is kept when the next one starts this many frames
// before the window's end.
constexpr int kKeepMargin = 100;
// Speech this many dB above the noise between words (loud tenth over quiet
// tenth) is a quiet recording: 20 dB of white noise measures about 25,
// synthetic speech with silent pauses 60 and more.
constexpr double kQuietRecording = 40;
// The price of each phone of the loop that takes a faulty sentence's speech.
constexpr double kGarbagePhone = 0.02;
// Below this share of energy above 4.5 kHz a recording has no high band.
constexpr double kNarrowBand = 2e-4;
// The band mirrored above 4 kHz starts here, and is scaled by this times
// its share of the energy (1 and 2 do about as well on the three voices).
constexpr double kBandMirrorFrom = 2000; // Hz
constexpr double kBandMirrorGain = 1.5;

// Search settings that trade nothing measurable in the word times for speed.
const std::pair<const char*, const char*> kSpeedSettings[] = {{"-topn", "4"}};
// The phone loop only gives a score per sentence: every fourth frame's
// Gaussians and the best two of each codebook are plenty for it (every
// second frame's would cost twice as much and separate right texts from
// wrong ones no better).
const std::pair<const char*, const char*> kLoopSettings[] = {{"-ds", "4"}, {"-topn", "2"}};

// A word of a decoded hypothesis.
struct HypWord {
    std::string word;
    int sf = 0, ef = 0; // frames, inclusive
};
// Any segment with its acoustic score.
struct HypSeg {
    int sf = 0, ef = 0;
    double ascr = 0;
};

std::string baseWord(const char* w) {
    std::string s = w ? w : "";
    if (size_t p = s.find('('); p != std::string::npos && p > 0 && s.back() == ')') s.resize(p);
    return s;
}

// The model's phones, each also a word of the aligner's dictionary ("+aa"),
// for a loop that takes the speech of a sentence that does not match.
const char* const kPhones[] = {"AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D",  "DH",
                               "EH", "ER", "EY", "F",  "G",  "HH", "IH", "IY", "JH", "K",
                               "L",  "M",  "N",  "NG", "OW", "OY", "P",  "R",  "S",  "SH",
                               "T",  "TH", "UH", "UW", "V",  "W",  "Y",  "Z",  "ZH"};
std::string phoneWord(const char* phone) {
    std::string w = "+";
    for (const char* p = phone; *p; ++p)
        w += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return w;
}

bool isFiller(const std::string& w) {
    return w.empty() || w[0] == '<' || w[0] == '[' || w[0] == '(' || w[0] == '+';
}

// A token of the flat list the windows work on.
struct FlatToken {
    int sentence = 0, index = 0;
    const AlignToken* token = nullptr;
    int phones = 0; // of its first form: the weight for expected durations
};

// A second-order high-pass section (Butterworth, Q = 1/sqrt 2).
struct HighPass {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    explicit HighPass(double cutoff) {
        const double w = 2 * std::numbers::pi * cutoff / kAlignRate, c = std::cos(w),
                     alpha = std::sin(w) / std::sqrt(2.0);
        const double a0 = 1 + alpha;
        b0 = (1 + c) / 2 / a0;
        b1 = -(1 + c) / a0;
        b2 = b0;
        a1 = -2 * c / a0;
        a2 = (1 - alpha) / a0;
    }
    double operator()(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The mean square of each whole 20 ms stretch of the recording.
constexpr size_t kStretch = kAlignRate / 50;
std::vector<double> stretchEnergies(std::span<const int16_t> x) {
    std::vector<double> e;
    for (size_t p = 0; p + kStretch <= x.size(); p += kStretch) {
        double sum = 0;
        for (size_t k = p; k < p + kStretch; ++k)
            sum += static_cast<double>(x[k]) * x[k];
        e.push_back(sum / kStretch);
    }
    return e;
}

// How far the loud tenth of the recording's 20 ms stretches (their
// energies sorted) is above its quiet tenth, in dB: the speech over the
// noise between words.
double signalToNoise(const std::vector<double>& e) {
    if (e.size() < 10) return 0;
    const double quiet = std::max(e[e.size() / 10], 1.0), loud = e[e.size() * 9 / 10];
    return 10 * std::log10(std::max(loud, 1.0) / quiet);
}

// The mean of the quietest tenth of sorted energies.
double quietTenthMean(const std::vector<double>& sorted) {
    const size_t tenth = std::max<size_t>(1, sorted.size() / 10);
    double sum = 0;
    for (size_t k = 0; k < tenth; ++k)
        sum += sorted[k];
    return sum / static_cast<double>(tenth);
}

// The noise's mean power: the quietest tenth of the recording, in any
// recording with a pause now and then. Steady noise (hiss, hum) is as loud
// in its quietest 20 ms as on average, but the noise of other voices comes
// and goes with their syllables, and its quietest 20 ms lie several dB
// below its mean; over 200 ms it evens out. So the quietest tenth of the
// 200 ms stretches counts, though not more than kNoiseSpread above the 20 ms
// one: where the pauses are too short to hold 200 ms of noise alone, those
// stretches hold speech too.
constexpr size_t kNoiseSpan = 10;    // 20 ms stretches: 200 ms
constexpr double kNoiseSpread = 4.0; // 6 dB
double noiseLevel(const std::vector<double>& e, const std::vector<double>& sorted) {
    const double quick = quietTenthMean(sorted);
    if (e.size() < 10 * kNoiseSpan) return quick;
    std::vector<double> longer;
    for (size_t p = 0; p + kNoiseSpan <= e.size(); p += kNoiseSpan) {
        double sum = 0;
        for (size_t k = p; k < p + kNoiseSpan; ++k)
            sum += e[k];
        longer.push_back(sum / kNoiseSpan);
    }
    std::sort(longer.begin(), longer.end());
    return std::clamp(quietTenthMean(longer), quick, kNoiseSpread * quick);
}

// Where the recording may hold speech: the 20 ms stretches well above its
// quietest tenth. Long stretches without any are passed over instead of
// decoded (two hours of silence cost nothing), and where none is left the
// rest of the text cannot be there.
constexpr double kSpeechAboveFloorDb = 9;
// A pause at least this long is passed over, keeping this much before the
// speech after it (the front end needs some silence before a word).
constexpr double kPassOverPause = 2.0, kPauseLead = 0.5;
// A sentence's first words (up to kStrayWords) this far (seconds) before
// the next are stray; the search starts again this long before the word
// after the pause, which leaves room for them but not for the pause.
constexpr double kStrayWordGap = 1.2, kStrayWordLead = 1.0;
constexpr size_t kStrayWords = 3;
struct SpeechMap {
    std::vector<char> loud;
    std::vector<uint32_t> loudBefore; // stretches of possible speech before each
    double limit = 0;                 // stretch energy above which a stretch may be speech
    double speechLevel = 0;           // a tenth of the loud tenth's energy: clearly speech
    // e: the 20 ms stretches' energies; sorted: the same in order.
    SpeechMap(const std::vector<double>& e, const std::vector<double>& sorted) {
        if (e.empty()) return;
        // Well above the quietest tenth, and not more than 50 dB below the
        // loudest hundredth: a synthesizer's faint tail after the last word
        // of a recording that is otherwise digital silence is no speech.
        const double quiet = std::max(sorted[sorted.size() / 10], 1.0);
        limit = std::max(quiet * std::pow(10.0, kSpeechAboveFloorDb / 10),
                         sorted[sorted.size() * 99 / 100] * 1e-5);
        speechLevel = std::max(limit, sorted[sorted.size() * 9 / 10] / 10);
        loud.resize(e.size());
        loudBefore.assign(e.size() + 1, 0);
        for (size_t k = 0; k < e.size(); ++k) {
            loud[k] = e[k] > limit;
            loudBefore[k + 1] = loudBefore[k] + loud[k];
        }
    }
    // Seconds of possible speech from `from` to the end.
    double loudAfter(long from) const {
        const auto k = std::min(loud.size(), static_cast<size_t>(std::max(0L, from)) / kStretch);
        return static_cast<double>(loudBefore.back() - loudBefore[k]) * kStretch / kAlignRate;
    }
    // Whether [a, b) holds 5 ms as loud as speech.
    bool loudBetween(std::span<const int16_t> x, long a, long b) const {
        constexpr long kBlock = kAlignRate / 200;
        for (long p = std::max(0L, a); p < b && p < static_cast<long>(x.size()); p += kBlock) {
            const long q = std::min({p + kBlock, b, static_cast<long>(x.size())});
            double sum = 0;
            for (long k = p; k < q; ++k)
                sum += static_cast<double>(x[static_cast<size_t>(k)]) * x[static_cast<size_t>(k)];
            if (sum / static_cast<double>(kBlock) > speechLevel) return true;
        }
        return false;
    }
    // The first sample at or after `from` in a stretch that may be speech;
    // `total` when there is none.
    long next(long from, long total) const {
        for (auto k = static_cast<size_t>(std::max(0L, from) / static_cast<long>(kStretch));
             k < loud.size(); ++k)
            if (loud[k]) return std::max(from, static_cast<long>(k * kStretch));
        return total;
    }
};

// The share of the recording's energy above 4.5 kHz: about zero when it was
// made at 8 kHz (or passed through a telephone line), 1e-3 and more for
// speech recorded at a full rate.
double highBandShare(std::span<const int16_t> x) {
    HighPass h1(4500), h2(4500);
    double all = 0, high = 0;
    for (const int16_t v : x) {
        const double y = h2(h1(v));
        all += static_cast<double>(v) * v;
        high += y * y;
    }
    return all > 0 ? high / all : 0;
}

// The acoustic model was trained on speech up to 6.8 kHz; in a recording
// without a high band the hiss of s, z, sh and f is all but gone and the
// words ending in them end early. The 2-4 kHz band, mirrored about 4 kHz
// (every other sample negated), gives them back a high band of about the
// right shape. Filtered forward and backward: no sample moves.
void extendBand(std::span<const int16_t> x, std::vector<int16_t>& out, double gain) {
    std::vector<double> h(x.size());
    HighPass f(kBandMirrorFrom), b(kBandMirrorFrom);
    for (size_t i = 0; i < x.size(); ++i)
        h[i] = f(x[i]);
    for (size_t i = x.size(); i-- > 0;)
        h[i] = b(h[i]);
    // Hiss has most of its energy in the 2-4 kHz band, vowels little: the
    // mirrored band is scaled by that share, 10 ms at a time, so a hiss gets
    // a strong high band and a vowel a weak one, as in full-band speech.
    const size_t block = kFrameSamples;
    const size_t nb = x.size() / block + 1;
    std::vector<double> share(nb, 0);
    for (size_t k = 0; k < nb; ++k) {
        double eh = 0, ex = 1;
        for (size_t i = k > 0 ? (k - 1) * block : 0; i < std::min(x.size(), (k + 2) * block); ++i) {
            eh += h[i] * h[i];
            ex += static_cast<double>(x[i]) * x[i];
        }
        share[k] = eh / ex;
    }
    out.resize(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double pos = (static_cast<double>(i) + 0.5) / block - 0.5;
        const size_t k = static_cast<size_t>(std::max(0.0, pos));
        const double frac = std::clamp(pos - static_cast<double>(k), 0.0, 1.0);
        const double g = gain * (share[k] * (1 - frac) + share[std::min(k + 1, nb - 1)] * frac);
        const double v = x[i] + g * (i % 2 ? -h[i] : h[i]);
        out[i] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }
}

// Noise fits the free phone loop about as well as it fits the words, so the
// gaps of a text read as written rise toward zero as the noise grows: at
// 16 dB of white noise the synthesized passage's sentences scored up to
// -0.63, at 12 dB up to +0.27 (-1.7 when clean), and its words' gaps rose
// as much. Below kNoiseFreeDb the limits rise with the noise, in full at
// kNoisySnrDb, where the learner is told the recording is too noisy instead.
constexpr double kNoiseFreeDb = 20;
constexpr double kNoisySentenceRise = 1.6, kNoisyWordRise = 2.5;
double noiseShare(double snrDb) {
    return std::clamp((kNoiseFreeDb - snrDb) / (kNoiseFreeDb - kNoisySnrDb), 0.0, 1.0);
}

} // namespace

struct Aligner::Impl {
    AlignOptions opt;
    fs::path dir;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    cmd_ln_t* loopConfig = nullptr;
    ps_decoder_t* loopPs = nullptr;
    const Lexicon* lex = nullptr;
    double natsPerUnit = 0;
    bool debug = std::getenv("SVK_ALIGN_DEBUG") != nullptr;

    ~Impl() {
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
        if (loopPs) ps_free(loopPs);
        if (loopConfig) cmd_ln_free_r(loopConfig);
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

    std::string hmm, dict;
    int removeNoise = -1; // the decoders' setting; -1 before they are made

    // Two decoders: the grammar's, and the phone loop's, which only scores
    // and so may skip frames of the Gaussian evaluation. Both hear the same
    // front end, so their scores compare.
    void open(bool noiseRemoval) {
        if (removeNoise == static_cast<int>(noiseRemoval)) return;
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
        if (loopPs) ps_free(loopPs);
        if (loopConfig) cmd_ln_free_r(loopConfig);
        ps = loopPs = nullptr;
        config = loopConfig = nullptr;
        removeNoise = -1;
        usualBeams.clear();
        auto makeDecoder = [&](const std::vector<std::pair<const char*, const char*>>& settings,
                               const char* env, cmd_ln_t** cfg) {
            std::vector<std::string> args = {
                "svk-align", "-hmm", hmm, "-dict", dict,
                // every frame stays on the time line
                "-remove_silence", "no", "-remove_noise", noiseRemoval ? "yes" : "no",
                // digital silence would give the front end log(0)
                "-dither", "yes", "-seed", "1", "-allphone_ci", "yes", "-bestpath", "no",
                "-fsgusefiller", "yes", "-logfn", "/dev/null"};
            const std::vector<std::string> extra = tuningArgs(std::getenv(env)); // tried by hand
            for (const auto& [k, v] : settings)
                if (std::find(extra.begin(), extra.end(), k) == extra.end()) {
                    args.push_back(k);
                    args.push_back(v);
                }
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            *cfg = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(),
                                  TRUE);
            if (!*cfg) throw AlignError("the recognizer rejected its settings");
            ps_decoder_t* p = ps_init(*cfg);
            if (!p) throw AlignError("the recognizer could not load the speech model from " + hmm);
            return p;
        };
        ps = makeDecoder({kSpeedSettings, kSpeedSettings + std::size(kSpeedSettings)},
                         "SVK_ALIGN_PSARGS", &config);
        loopPs = makeDecoder({kLoopSettings, kLoopSettings + std::size(kLoopSettings)},
                             "SVK_ALIGN_LOOPARGS", &loopConfig);
        logmath_t* lm = ps_get_logmath(ps);
        // Segment scores are in the log base's units, shifted down by ten bits.
        natsPerUnit = std::log(logmath_get_base(lm)) * 1024.0;
        // A free loop of phones, every phone equally likely after every other:
        // the phone bigrams of the model's own phone language model cost three
        // times as much to look up and let a wrong text score closer to a right one.
        if (ps_set_allphone(loopPs, "loop", nullptr) < 0)
            throw AlignError("the recognizer could not set up its phone loop");
        removeNoise = static_cast<int>(noiseRemoval);
    }

    // The grammar search's beams, read from the settings when a search is
    // set: the usual ones, or wide ones for a window the usual ones lost.
    void setWideBeams(bool wide) {
        static constexpr std::pair<const char*, double> kWide[] = {
            {"-beam", 1e-64}, {"-pbeam", 1e-64}, {"-wbeam", 1e-48}};
        if (usualBeams.empty())
            for (const auto& [name, value] : kWide)
                usualBeams.push_back(cmd_ln_float64_r(config, name));
        for (size_t i = 0; i < std::size(kWide); ++i)
            cmd_ln_set_float64_r(config, kWide[i].first, wide ? kWide[i].second : usualBeams[i]);
    }
    std::vector<double> usualBeams;

    int phoneCount(const SpokenForm& f) const {
        int n = 0;
        for (const auto& w : f) {
            auto it = lex->entries.find(w);
            if (it == lex->entries.end() || it->second.empty()) {
                n += static_cast<int>(w.size());
                continue;
            }
            const std::string& p = it->second.front();
            n += static_cast<int>(std::count(p.begin(), p.end(), ' ')) + 1;
        }
        return n;
    }

    // Decodes samples with the current search; returns the words and
    // every segment with its acoustic score.
    void decode(ps_decoder_t* ps, std::span<const int16_t> x, const char* search,
                std::vector<HypWord>* words, std::vector<HypSeg>* segs, double* total,
                std::vector<std::string>* names = nullptr) {
        const std::clock_t c0 = std::clock();
        struct Report {
            bool on;
            const char* what;
            std::clock_t c0;
            size_t n;
            ~Report() {
                if (on)
                    std::fprintf(stderr, "decode %s: %.2f s audio in %.2f s CPU\n", what, n / 16000.0,
                                 static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
            }
        } report{debug, search, c0, x.size()};
        if (ps_set_search(ps, search) < 0) throw AlignError("the recognizer has no search " + std::string(search));
        if (ps_start_utt(ps) < 0) throw AlignError("the recognizer cannot start");
        ps_process_raw(ps, x.data(), x.size(), FALSE, TRUE);
        ps_end_utt(ps);
        int32 best = 0;
        ps_get_hyp(ps, &best);
        if (total) *total = 0;
        for (ps_seg_t* s = ps_seg_iter(ps); s; s = ps_seg_next(s)) {
            int sf = 0, ef = 0;
            ps_seg_frames(s, &sf, &ef);
            int32 ascr = 0, lscr = 0, lback = 0;
            ps_seg_prob(s, &ascr, &lscr, &lback);
            std::string w = baseWord(ps_seg_word(s));
            if (segs) segs->push_back({sf, ef, ascr * natsPerUnit});
            if (names) names->push_back(w);
            if (total) *total += ascr * natsPerUnit;
            if (words && !isFiller(w) && ef >= sf) words->push_back({w, sf, ef});
        }
    }
    // How much better loops of phones fit a word's stretch than the word
    // does, in nats per frame of the word: the stretch, a little widened,
    // decoded once with the word between loops of phones and once with
    // phones alone, each phone at the probability wordCheckPhone. A word
    // that is not said loses to the phones, which fit any speech; a word
    // said as written beats them. The phones are decoded with the grammar's
    // own settings (every frame), so the comparison holds even where the
    // sentence score's phone loop, which skips frames, cannot tell the two
    // apart. NaN when the stretch is too short to decode.
    double wordCheckGap(std::span<const int16_t> audio, const AlignToken& token, double start,
                        double end, double mirrorGain, std::vector<int16_t>& scratch) {
        const auto total = static_cast<long>(audio.size());
        const long a = std::clamp(std::lround((start - opt.wordCheckMargin) * kAlignRate), 0L,
                                  total),
                   b = std::clamp(std::lround((end + opt.wordCheckMargin) * kAlignRate), 0L, total);
        if (b - a < static_cast<long>(kFrameSamples) * 5) return std::nan("");
        std::span<const int16_t> x =
            audio.subspan(static_cast<size_t>(a), static_cast<size_t>(b - a));
        if (mirrorGain > 0) {
            extendBand(x, scratch, mirrorGain);
            x = scratch;
        }
        logmath_t* lm = ps_get_logmath(ps);
        const double phoneNats = std::log(opt.wordCheckPhone);
        // The path's score in nats: the acoustic scores, and the price of
        // each phone taken.
        auto pathScore = [&](bool withWord, int* wordFrames) {
            int states = 2;
            for (const auto& f : token.forms)
                states += static_cast<int>(f.size()) - 1;
            fsg_model_t* fsg = fsg_model_init("wordcheck", lm, 1.0, states);
            fsg->start_state = 0;
            fsg->final_state = 1;
            int next = 2;
            if (withWord)
                for (const auto& f : token.forms) {
                    int from = 0;
                    for (size_t k = 0; k < f.size(); ++k) {
                        const int to = k + 1 == f.size() ? 1 : next++;
                        fsg_model_trans_add(fsg, from, to, 0,
                                            fsg_model_word_add(fsg, f[k].c_str()));
                        from = to;
                    }
                }
            else
                fsg_model_null_trans_add(fsg, 0, 1, 0);
            const int32 price = logmath_log(lm, opt.wordCheckPhone);
            for (const char* p : kPhones) {
                const int wid = fsg_model_word_add(fsg, phoneWord(p).c_str());
                fsg_model_trans_add(fsg, 0, 0, price, wid);
                fsg_model_trans_add(fsg, 1, 1, price, wid);
            }
            fsg_model_null_trans_closure(fsg, nullptr);
            const int set = ps_set_fsg(ps, "wordcheck", fsg);
            fsg_model_free(fsg);
            if (set < 0) throw AlignError("the recognizer rejected a word's grammar");
            std::vector<HypWord> words;
            std::vector<HypSeg> segs;
            std::vector<std::string> names;
            decode(ps, x, "wordcheck", &words, &segs, nullptr, &names);
            double sum = 0;
            int first = -1, last = -1;
            for (size_t k = 0; k < segs.size(); ++k) {
                sum += segs[k].ascr;
                if (!names[k].empty() && names[k][0] == '+')
                    sum += phoneNats;
                else if (!isFiller(names[k])) {
                    if (first < 0) first = segs[k].sf;
                    last = segs[k].ef;
                }
            }
            if (wordFrames) *wordFrames = first < 0 ? 0 : last - first + 1;
            return sum;
        };
        int frames = 0;
        const double forced = pathScore(true, &frames);
        // No path through the word at all: it is not there.
        if (frames <= 0) return std::numeric_limits<double>::infinity();
        const double free = pathScore(false, nullptr);
        const double gap = (free - forced) / std::max(5.0, (end - start) / kFrame);
        if (debug)
            std::fprintf(stderr, "word check %s %.2f-%.2f s: %+.3f nats per frame\n",
                         token.forms.front().front().c_str(), start, end, gap);
        return gap;
    }
};

Aligner::Aligner(const Lexicon& lexicon, const AlignOptions& options) : d_(std::make_unique<Impl>()) {
    d_->opt = options;
    d_->lex = &lexicon;
    // The word check's limits, tried by hand: "ABOVE SECONDS MARGIN PHONE".
    if (const char* w = std::getenv("SVK_ALIGN_WORDCHECK"))
        std::sscanf(w, "%lf %lf %lf %lf %lf", &d_->opt.checkWordAbove, &d_->opt.minCheckedWord,
                    &d_->opt.wordCheckMargin, &d_->opt.wordCheckPhone, &d_->opt.maxCheckGap);
    const std::string model = options.modelDir.empty() ? SVK_SPHINX_MODEL_DIR : options.modelDir;
    const std::string hmm = model + "/en-us";
    if (!fs::exists(hmm + "/mdef"))
        throw AlignError("the speech model is missing (" + hmm + "; Debian package pocketsphinx-en-us)");
    std::string tmpl = (fs::temp_directory_path() / "svk-align-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw AlignError("cannot create a temporary folder");
    d_->dir = tmpl;
    const fs::path dict = d_->dir / "words.dict";
    {
        std::ofstream out(dict);
        for (const auto& [w, prons] : lexicon.entries)
            for (size_t i = 0; i < prons.size(); ++i) {
                out << w;
                if (i) out << '(' << i + 1 << ')';
                out << ' ' << prons[i] << '\n';
            }
        for (const char* p : kPhones)
            out << phoneWord(p) << ' ' << p << '\n';
        if (!out) throw AlignError("cannot write the aligner's dictionary");
    }
    d_->hmm = hmm;
    d_->dict = dict.string();
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
}

Aligner::~Aligner() = default;

double speechToNoiseDb(std::span<const int16_t> audio) {
    std::vector<double> e = stretchEnergies(audio);
    if (e.size() < 10) return kNoNoiseDb;
    std::vector<double> sorted = e;
    std::sort(sorted.begin(), sorted.end());
    if (quietTenthMean(sorted) < 1.0) return kNoNoiseDb; // digital silence between the words
    const double noise = noiseLevel(e, sorted);
    // Stretches over twice the noise hold speech; their power less the
    // noise's is the speech's.
    double sum = 0;
    size_t n = 0;
    for (const double v : sorted)
        if (v > 2 * noise) {
            sum += v - noise;
            ++n;
        }
    if (n == 0) return 0;
    return std::min(kNoNoiseDb, 10 * std::log10(sum / static_cast<double>(n) / noise));
}

std::vector<TimeSpan> uncoveredSpeech(std::span<const int16_t> audio,
                                      const std::vector<SentenceAlignment>& alignments,
                                      double minSeconds) {
    constexpr double kStep = static_cast<double>(kStretch) / kAlignRate;
    // Sound this far above the quietest tenth counts (speech over a noise
    // floor; a breath or a click is shorter than the least length), unless it
    // is this far below the loudest tenth (a murmur under loud speech).
    constexpr double kAboveFloorDb = 15, kBelowLoudDb = 35;
    // Words this close to the sound still cover it: their unvoiced edges and
    // the reverberation after them.
    constexpr double kWordReach = 0.25;
    constexpr double kBridge = 0.33; // a pause this short inside speech keeps it one stretch
    const std::vector<double> e = stretchEnergies(audio);
    std::vector<TimeSpan> out;
    if (e.size() < 10) return out;
    std::vector<double> sorted = e;
    std::sort(sorted.begin(), sorted.end());
    const double floor = std::max(sorted[sorted.size() / 10], 1.0),
                 loud = sorted[sorted.size() * 9 / 10];
    const double limit = std::max(floor * std::pow(10.0, kAboveFloorDb / 10),
                                  loud * std::pow(10.0, -kBelowLoudDb / 10));
    std::vector<char> covered(e.size(), 0);
    for (const auto& sa : alignments)
        for (const auto& t : sa.tokens) {
            if (t.start < 0) continue;
            const long a = std::lround(std::floor((t.start - kWordReach) / kStep)),
                       b = std::lround(std::ceil((t.end + kWordReach) / kStep));
            for (long k = std::max(0L, a); k < std::min(static_cast<long>(e.size()), b); ++k)
                covered[static_cast<size_t>(k)] = 1;
        }
    // Uncovered sound frames, joined across short pauses, kept when long.
    const long bridge = std::lround(kBridge / kStep);
    long runStart = -1, lastSound = -1;
    // Music (an intro, a jingle) stands out as much as speech does, but the
    // text was never meant to cover it: a run whose spectrum holds still is
    // left out.
    auto close = [&] {
        if (runStart >= 0 && static_cast<double>(lastSound + 1 - runStart) * kStep >= minSeconds) {
            const auto from = static_cast<size_t>(runStart) * kStretch,
                       to = static_cast<size_t>(lastSound + 1) * kStretch;
            const double change = spectralChange(audio.subspan(from, to - from), limit);
            if (change < 0 || change >= kMusicChange)
                out.push_back({static_cast<double>(runStart) * kStep,
                               static_cast<double>(lastSound + 1) * kStep});
        }
        runStart = -1;
    };
    for (long k = 0; k < static_cast<long>(e.size()); ++k) {
        const auto i = static_cast<size_t>(k);
        if (covered[i]) {
            close();
            continue;
        }
        if (e[i] < limit) continue;
        if (runStart >= 0 && k - lastSound > bridge) close();
        if (runStart < 0) runStart = k;
        lastSound = k;
    }
    close();
    return out;
}

std::vector<SentenceAlignment> Aligner::align(std::span<const int16_t> audio,
                                              const std::vector<AlignSentence>& sentences,
                                              const AlignTick& tick) {
    Impl& d = *d_;
    std::vector<SentenceAlignment> out(sentences.size());
    std::vector<FlatToken> flat;
    for (size_t s = 0; s < sentences.size(); ++s) {
        out[s].tokens.resize(sentences[s].tokens.size());
        for (size_t i = 0; i < sentences[s].tokens.size(); ++i) {
            const AlignToken& t = sentences[s].tokens[i];
            if (t.forms.empty()) throw AlignError("a token without a spoken form");
            flat.push_back({static_cast<int>(s), static_cast<int>(i), &t, std::max(1, d.phoneCount(t.forms.front()))});
        }
    }
    if (flat.empty()) return out;
    const long total = static_cast<long>(audio.size());
    // The front end's noise removal helps only where there is noise to
    // remove: in a quiet recording it wears away weak sounds at word edges.
    // The 20 ms energies give the noise level and where speech may be. They
    // are made before the decoders load and dropped at once: at its peak a
    // long recording's alignment holds the audio, the models and little else.
    double snr = 0;
    const SpeechMap speech = [&] {
        const std::vector<double> e = stretchEnergies(audio);
        std::vector<double> sorted = e;
        std::sort(sorted.begin(), sorted.end());
        snr = signalToNoise(sorted);
        return SpeechMap(e, sorted);
    }();
    d.open(snr < kQuietRecording);
    const double noisy = noiseShare(speechToNoiseDb(audio));
    const double sentenceLimit = d.opt.maxScoreGap + noisy * kNoisySentenceRise,
                 wordLimit = d.opt.maxWordGap + noisy * kNoisyWordRise,
                 checkLimit = d.opt.maxCheckGap + noisy * kNoisyWordRise;
    const double share = highBandShare(audio);
    const double mirrorGain = share < kNarrowBand ? kBandMirrorGain : 0;
    if (d.debug)
        std::fprintf(stderr,
                     "speech %.0f dB above the noise (limits raised %.0f%% for it); energy "
                     "above 4.5 kHz: %.2g of the whole; mirror gain %.2f\n",
                     snr, 100 * noisy, share, mirrorGain);
    std::vector<int16_t> extended; // the window with a high band, for a recording without one
    const double seconds = static_cast<double>(total) / kAlignRate;
    long allPhones = 0;
    for (const auto& f : flat)
        allPhones += f.phones;
    // Seconds per phone over the whole recording, pauses included.
    const double perPhone = std::clamp(seconds / static_cast<double>(allPhones), 0.03, 0.5);
    // First token of each sentence in the flat list.
    std::vector<size_t> sentenceStart(sentences.size() + 1, flat.size());
    for (size_t i = flat.size(); i-- > 0;)
        sentenceStart[static_cast<size_t>(flat[i].sentence)] = i;
    for (size_t s = sentences.size(); s-- > 0;)
        if (sentenceStart[s] == flat.size()) sentenceStart[s] = sentenceStart[s + 1];

    std::vector<TokenTime> times(flat.size());
    std::vector<double> wordGap(flat.size(), 0); // each token's own score gap
    long t0 = 0; // first sample of the next window
    size_t s = 0;
    // After a batch with a sentence that did not match, its sentences are
    // aligned again one at a time, so the faulty one cannot pull its
    // neighbours out of place and is the only one reported.
    size_t singleUntil = 0;
    const long slack = std::lround(d.opt.cueSlack * kAlignRate);
    auto hasCue = [&](size_t sn) {
        return sn < sentences.size() && sentences[sn].cueStart >= 0 &&
               sentences[sn].cueEnd >= sentences[sn].cueStart;
    };
    auto cueFrom = [&](size_t sn) {
        return std::lround(sentences[sn].cueStart * kAlignRate) - slack;
    };
    auto cueTo = [&](size_t sn) { return std::lround(sentences[sn].cueEnd * kAlignRate) + slack; };
    // A sentence with a cue is only where its cue says, give or take the
    // slack: placed anywhere else it took other words' audio.
    auto outsideCue = [&](size_t sn, double start, double end) {
        return hasCue(sn) && (std::lround(start * kAlignRate) < cueFrom(sn) ||
                              std::lround(end * kAlignRate) > cueTo(sn));
    };
    // Times of sentences with a cue that did not match where their cue
    // says: kept aside for the report, so the search after them goes on from
    // the last words kept and they do not overlap what is found there.
    std::vector<std::pair<size_t, TokenTime>> setAside;
    // After a sentence set aside, the next one's slack must not reach back
    // into the set-aside sentence's speech, or it is forced onto those words.
    long asideFloor = 0;
    while (s < sentences.size()) {
        // The words kept so far end at t0; a sentence with a cue is searched
        // from its cue on, and a long pause is passed over.
        const long kept = t0;
        if (hasCue(s)) t0 = std::clamp(std::max(cueFrom(s), asideFloor), t0, total);
        asideFloor = 0;
        // Each phone lasts three frames at least: where not even half as
        // much sound is left (noise may hide the weakest), the sentence
        // cannot be there.
        long phonesOfS = 0;
        for (size_t i = sentenceStart[s]; i < sentenceStart[s + 1]; ++i)
            phonesOfS += flat[i].phones;
        const long heard = speech.next(t0, total);
        if (heard >= total ||
            speech.loudAfter(t0) < static_cast<double>(phonesOfS) * 1.5 * kFrame) {
            for (size_t sn = s; sn < sentences.size(); ++sn)
                out[sn].noSpeech = true;
            if (d.debug) std::fprintf(stderr, "no speech from %.2f s on\n", t0 / 16000.0);
            if (tick) tick(1.0); // the rest of the recording was looked at: silence
            break;
        }
        if (heard - t0 > std::lround(kPassOverPause * kAlignRate))
            t0 = heard - std::lround(kPauseLead * kAlignRate);
        // The batch: whole sentences, about windowSpeech seconds. Sentences
        // with cues go up to a gap between cues the text does not cover
        // (music, an advertisement), which the next batch passes over.
        size_t sEnd = s;
        double batchDur = 0;
        while (sEnd < sentences.size() && (sEnd == s || (batchDur < d.opt.windowSpeech && s >= singleUntil))) {
            if (sEnd > s && hasCue(sEnd) && hasCue(sEnd - 1) && cueFrom(sEnd) > cueTo(sEnd - 1))
                break;
            for (size_t i = sentenceStart[sEnd]; i < sentenceStart[sEnd + 1]; ++i)
                batchDur += flat[i].phones * perPhone;
            ++sEnd;
        }
        const bool cued = hasCue(s) && hasCue(sEnd - 1);
        if (cued)
            batchDur = static_cast<double>(std::max(t0, cueTo(sEnd - 1) - slack) - t0) / kAlignRate;
        const size_t first = sentenceStart[s];
        size_t batchLast = sentenceStart[sEnd];
        if (first == batchLast) { // sentences without tokens
            s = sEnd;
            continue;
        }
        double extra = cued ? d.opt.cueSlack + 1.0 : 0.25 * batchDur + 3.0;
        bool redo = false;
        // A sentence aligned alone that does not match may have taken the
        // next one's audio: its window is decoded again without its text (a
        // loop of phones takes its speech), and the next window starts where
        // the next sentence does.
        bool withoutFirst = false;
        int firstEnd = -1; // the faulty sentence's last frame, in its window
        bool strayStart = false; // the window was started again after a stray first word
        for (int attempt = 0;; ++attempt) {
            const size_t gFrom = withoutFirst ? s + 1 : s, gBatchEnd = withoutFirst ? s + 2 : sEnd;
            long t1 = std::min(total, t0 + static_cast<long>((batchDur + extra) * kAlignRate));
            // End the window in the quietest stretch of its last second and a
            // half, most likely a pause, where the fillers take the rest.
            if (t1 < total) {
                const long step = kAlignRate / 50, span = kAlignRate * 3 / 2;
                double best = -1;
                long at = t1;
                for (long p = std::max(t0 + step, t1 - span); p + step <= t1; p += step) {
                    double e = 0;
                    for (long k = p; k < p + step; ++k)
                        e += std::abs(static_cast<double>(audio[static_cast<size_t>(k)]));
                    if (best < 0 || e < best) {
                        best = e;
                        at = p + step / 2;
                    }
                }
                t1 = at;
            }
            const bool toEnd = t1 >= total;
            // Look-ahead sentences enough to cover the rest of the window at a brisk pace.
            size_t sLook = sEnd;
            double lookDur = 0;
            if (!toEnd || withoutFirst)
                while (sLook < sentences.size() && lookDur < 1.5 * extra + 3.0 &&
                       !(hasCue(sLook) && cueFrom(sLook) > t1)) {
                    for (size_t i = sentenceStart[sLook]; i < sentenceStart[sLook + 1]; ++i)
                        lookDur += flat[i].phones * perPhone;
                    ++sLook;
                }
            const size_t look = sentenceStart[sLook];
            if (withoutFirst && sLook <= gFrom) { // nothing after it in this window
                t0 = std::min(total, t0 + static_cast<long>((firstEnd + 1) * kFrame * kAlignRate));
                break;
            }
            // The grammar: a chain of tokens, each a choice of its forms. A
            // sentence may be skipped at a price (its audio then goes to the
            // fillers), so one sentence that does not match cannot pull its
            // neighbours out of place; it is reported as not found. Every
            // sentence end from the batch's last on may end the utterance;
            // an earlier end costs dearly and only wins when nothing else can.
            struct Arc {
                int from, to;
                std::string word;
                double p;
            };
            std::vector<Arc> arcs;
            std::vector<std::pair<int, int>> skips; // sentence start state -> end state
            std::vector<std::pair<int, bool>> exits; // sentence end state, inside the batch
            int next = 1;
            int state = 0;
            for (size_t sn = gFrom; sn < sLook; ++sn) {
                const int sentenceFrom = state;
                for (size_t i = sentenceStart[sn]; i < sentenceStart[sn + 1]; ++i) {
                    const auto& forms = flat[i].token->forms;
                    const int endState = next++;
                    for (const auto& f : forms) {
                        int from = state;
                        for (size_t w = 0; w < f.size(); ++w) {
                            const int to = w + 1 == f.size() ? endState : next++;
                            arcs.push_back({from, to, f[w], w == 0 ? 1.0 / static_cast<double>(forms.size()) : 1.0});
                            from = to;
                        }
                    }
                    state = endState;
                    // In the look-ahead every word end may end the window.
                    if (sn >= gBatchEnd && i + 1 < sentenceStart[sn + 1])
                        exits.push_back({state, false});
                }
                if (state != sentenceFrom) {
                    skips.push_back({sentenceFrom, state});
                    exits.push_back({state, sn + 1 < gBatchEnd});
                }
            }
            const int finalState = next++;
            logmath_t* lm = ps_get_logmath(d.ps);
            fsg_model_t* fsg = fsg_model_init("align", lm, 1.0, next);
            fsg->start_state = 0;
            fsg->final_state = finalState;
            for (const auto& a : arcs) {
                const int wid = fsg_model_word_add(fsg, a.word.c_str());
                fsg_model_trans_add(fsg, a.from, a.to, logmath_log(lm, a.p), wid);
            }
            if (withoutFirst) // the sentence left out is said before the rest: any phones
                for (const char* p : kPhones) {
                    const int wid = fsg_model_word_add(fsg, phoneWord(p).c_str());
                    fsg_model_trans_add(fsg, 0, 0, logmath_log(lm, kGarbagePhone), wid);
                }
            const int32 skip = d.opt.skipPenalty > 0 ? logmath_log(lm, d.opt.skipPenalty) : 0;
            const int32 early = logmath_log(lm, 1e-15);
            if (d.opt.skipPenalty > 0)
                for (const auto& [from, to] : skips)
                    fsg_model_null_trans_add(fsg, from, to, skip);
            for (const auto& [st, inBatch] : exits)
                fsg_model_null_trans_add(fsg, st, finalState, inBatch ? early : 0);
            fsg_model_null_trans_closure(fsg, nullptr);
            std::span<const int16_t> x = audio.subspan(static_cast<size_t>(t0), static_cast<size_t>(t1 - t0));
            if (mirrorGain > 0) {
                extendBand(x, extended, mirrorGain);
                x = extended;
            }
            std::vector<HypWord> words;
            std::vector<HypSeg> segs;
            // Loud noise flattens the scores of the right path until the
            // search's beams can lose it, and then nothing reaches the
            // grammar's end: such a window of a noisy recording is searched
            // again with wide beams, which cost too much to be used on every
            // window. In a quiet recording nothing found means the words are
            // not there (a wrong text, words a take left out).
            for (const bool wide : {false, true}) {
                if (wide && (!words.empty() || d.removeNoise != 1)) break;
                d.setWideBeams(wide);
                const int set = ps_set_fsg(d.ps, "align", fsg);
                if (set < 0) {
                    fsg_model_free(fsg);
                    throw AlignError("the recognizer rejected the transcript's grammar");
                }
                segs.clear();
                d.decode(d.ps, x, "align", &words, &segs, nullptr);
                if (d.debug && wide) std::fprintf(stderr, "searched again with wide beams\n");
            }
            d.setWideBeams(false);
            fsg_model_free(fsg); // the search holds its own reference
            if (d.debug) {
                std::fprintf(stderr, "window %.2f-%.2f s, sentences %zu..%zu (batch to %zu): %zu words:", t0 / 16000.0,
                             t1 / 16000.0, s + 1, sLook, sEnd, words.size());
                for (const auto& hw : words)
                    std::fprintf(stderr, " %s[%d-%d]", hw.word.c_str(), hw.sf, hw.ef);
                std::fprintf(stderr, "\n");
            }
            // Map the words back to the tokens, sentence by sentence: a
            // sentence whose first token is not next was skipped.
            std::vector<std::pair<int, int>> frames(look - first, {-1, -1});
            size_t w = 0;
            bool lookFound = false, stopped = false;
            for (size_t sn = gFrom; sn < sLook && !stopped; ++sn) {
                const size_t w0 = w;
                for (size_t i = sentenceStart[sn]; i < sentenceStart[sn + 1]; ++i) {
                    bool matchedForm = false;
                    for (const auto& f : flat[i].token->forms) {
                        if (w + f.size() > words.size()) continue;
                        bool ok = true;
                        for (size_t k = 0; k < f.size() && ok; ++k)
                            ok = words[w + k].word == f[k];
                        if (!ok) continue;
                        frames[i - first] = {words[w].sf, words[w + f.size() - 1].ef};
                        w += f.size();
                        matchedForm = true;
                        break;
                    }
                    if (!matchedForm) {
                        if (i == sentenceStart[sn]) break; // skipped
                        stopped = true;                    // the hypothesis ended inside it
                        break;
                    }
                }
                if (sn >= sEnd && w > w0) lookFound = true;
            }
            // First words placed far before the next took other sound before
            // the sentence (a music intro, an advertisement) while the
            // fillers took their own: the window starts again a little before
            // the word after the pause, once.
            size_t stray = 0;
            for (size_t k = 0; !withoutFirst && !strayStart && k < kStrayWords &&
                               k + 1 < sentenceStart[s + 1] - first;
                 ++k)
                if (frames[k].first >= 0 && frames[k + 1].first >= 0 &&
                    (frames[k + 1].first - frames[k].second) * kFrame > kStrayWordGap) {
                    stray = k + 1;
                    break;
                }
            if (stray > 0) {
                strayStart = true;
                t0 += std::max(0L, frames[stray].first * static_cast<long>(kFrameSamples) -
                                       std::lround(kStrayWordLead * kAlignRate));
                continue;
            }
            const bool lastFound = frames[batchLast - 1 - first].first >= 0;
            // A longer window helps only where there is sound after this one.
            if (!toEnd && !lastFound && !lookFound && attempt < 3 &&
                speech.loudAfter(t1) >= kPassOverPause / 4) {
                extra *= 2; // the speech is slower than expected: a longer window
                continue;
            }
            // The look-ahead sentences found whole, each followed by the first
            // word of the next well before the window's end, are as well placed
            // as the batch's: they are kept too, so the next window repeats
            // little of this one.
            if (s >= singleUntil && !toEnd && !withoutFirst) {
                const int endFrame =
                    static_cast<int>((t1 - t0) / static_cast<long>(kFrameSamples)) - kKeepMargin;
                while (sEnd + 1 < sLook) {
                    const size_t a = sentenceStart[sEnd] - first,
                                 b = sentenceStart[sEnd + 1] - first,
                                 c = sentenceStart[sEnd + 2] - first;
                    if (b == c) break; // the next sentence has no words to anchor on
                    bool whole = true;
                    for (size_t k = a; k < b && whole; ++k)
                        whole = frames[k].first >= 0;
                    if (!whole || frames[b].first < 0 || frames[b].second > endFrame) break;
                    ++sEnd;
                }
                batchLast = sentenceStart[sEnd];
            }
            // Per-sentence scores against the phone loop over the same frames.
            // Only the frames of the batch's words are compared: the loop
            // stops a little after the last of them.
            int batchEnd = -1;
            for (size_t k = 0; k < batchLast - first; ++k)
                batchEnd = std::max(batchEnd, frames[k].second);
            std::vector<HypSeg> loop;
            if (batchEnd >= 0) {
                const size_t n = std::min(x.size(), static_cast<size_t>(batchEnd + 1 + kLoopTail) *
                                                        kFrameSamples);
                d.decode(d.loopPs, x.first(n), "loop", nullptr, &loop, nullptr);
            }
            const double base = static_cast<double>(t0) / kAlignRate;
            int lastFrame = -1;
            for (size_t k = 0; k < batchLast - first; ++k) {
                if (frames[k].first < 0) continue;
                TokenTime& t = times[first + k];
                t.start = std::max(0.0, base + frames[k].first * kFrame + d.opt.startOffset);
                t.end = std::max(t.start + kFrame, base + (frames[k].second + 1) * kFrame + d.opt.endOffset);
                lastFrame = frames[k].second;
            }
            for (size_t sn = s; sn < sEnd; ++sn) {
                const size_t a = sentenceStart[sn] - first, b = sentenceStart[sn + 1] - first;
                if (a == b || frames[a].first < 0 || frames[b - 1].first < 0) continue;
                const int f0 = frames[a].first, f1 = frames[b - 1].second;
                auto sumOver = [](const std::vector<HypSeg>& v, int from, int to) {
                    double sum = 0;
                    for (const auto& g : v) {
                        const int lo = std::max(g.sf, from), hi = std::min(g.ef, to);
                        if (hi < lo || g.ef < g.sf) continue;
                        sum += g.ascr * (hi - lo + 1) / (g.ef - g.sf + 1);
                    }
                    return sum;
                };
                const double gap =
                    (sumOver(loop, f0, f1) - sumOver(segs, f0, f1)) / std::max(1, f1 - f0 + 1);
                out[sn].scoreGap = gap;
                for (size_t k = a; k < b; ++k)
                    if (frames[k].first >= 0)
                        wordGap[first + k] = (sumOver(loop, frames[k].first, frames[k].second) -
                                              sumOver(segs, frames[k].first, frames[k].second)) /
                                             (frames[k].second - frames[k].first + 1);
                if (d.debug) std::fprintf(stderr, "sentence %zu frames %d-%d gap %.3f\n", sn + 1, f0, f1, gap);
            }
            if (withoutFirst) {
                // The faulty sentence keeps its first times for the report,
                // cut where the next sentence now starts.
                const size_t c = sentenceStart[s + 1] - first;
                if (c < frames.size() && frames[c].first >= 0) {
                    const long next =
                        t0 + std::max(0, frames[c].first - 3) * static_cast<long>(kFrameSamples);
                    const double cut = static_cast<double>(next) / kAlignRate;
                    for (size_t k = first; k < batchLast; ++k) {
                        if (times[k].start < 0) continue;
                        times[k].end = std::min(times[k].end, cut);
                        times[k].start = std::min(times[k].start, times[k].end - kFrame);
                    }
                    t0 = std::max(t0, next);
                } else {
                    t0 = std::min(total,
                                  t0 + static_cast<long>((firstEnd + 1) * kFrame * kAlignRate));
                }
                break;
            }
            auto faulty = [&](size_t sn) {
                const size_t a = sentenceStart[sn] - first, b = sentenceStart[sn + 1] - first;
                if (a == b) return false;
                if (frames[a].first < 0 || frames[b - 1].first < 0) return true;
                return out[sn].scoreGap > sentenceLimit ||
                       outsideCue(sn, base + frames[a].first * kFrame,
                                  base + (frames[b - 1].second + 1) * kFrame);
            };
            if (sEnd - s == 1 && hasCue(s) && faulty(s)) {
                // Its cue is wrong or its words are not there: what follows
                // is searched from the words kept before it, near its own cue.
                for (size_t k = first; k < batchLast; ++k)
                    if (times[k].start >= 0) {
                        setAside.push_back({k, times[k]});
                        times[k] = {};
                    }
                t0 = kept;
                if (hasCue(s + 1)) {
                    const long lead = std::lround(0.3 * kAlignRate);
                    asideFloor = std::min(std::lround(sentences[s].cueEnd * kAlignRate),
                                          std::lround(sentences[s + 1].cueStart * kAlignRate)) -
                                 lead;
                }
                break;
            }
            if (sEnd - s == 1 && sEnd < sentences.size() &&
                sentenceStart[sEnd + 1] > sentenceStart[sEnd] && faulty(s)) {
                withoutFirst = true;
                firstEnd = lastFrame;
                continue;
            }
            if (sEnd - s > 1) {
                bool anyFaulty = false;
                for (size_t sn = s; sn < sEnd; ++sn)
                    anyFaulty = anyFaulty || faulty(sn);
                if (anyFaulty) {
                    for (size_t k = first; k < batchLast; ++k) {
                        times[k] = {};
                        wordGap[k] = 0;
                    }
                    for (size_t sn = s; sn < sEnd; ++sn)
                        out[sn].scoreGap = 0;
                    singleUntil = sEnd;
                    redo = true;
                    t0 = kept;
                    break;
                }
            }
            // The next window starts at the end of the last word kept; when
            // nothing was kept, after the stretch the batch was expected to
            // take (a batch with cues: where its cues end).
            if (lastFrame >= 0)
                t0 = std::min(total, t0 + static_cast<long>((lastFrame + 1) * kFrame * kAlignRate));
            else if (cued)
                t0 = kept;
            else
                t0 = std::min(total, t0 + static_cast<long>(batchDur * kAlignRate));
            break;
        }
        if (redo) continue;
        s = sEnd;
        if (tick) tick(std::min(1.0, static_cast<double>(t0) / std::max(1L, total)));
        if (t0 >= total) {
            // Nothing left to align the rest of the text to.
            break;
        }
    }

    // Word edges to the quietest point nearby, keeping the order and keeping
    // a boundary shared by two touching words shared.
    const long win = std::lround(d.opt.snapWindow * kAlignRate);
    auto toSample = [](double t) { return std::lround(t * kAlignRate); };
    for (size_t i = 0; i < times.size(); ++i) {
        TokenTime& t = times[i];
        if (t.start < 0) continue;
        long a = toSample(t.start), b = toSample(t.end);
        const bool touchPrev = i > 0 && times[i - 1].end >= 0 && toSample(times[i - 1].end) >= a;
        long lo = i > 0 && times[i - 1].start >= 0 ? toSample(times[i - 1].start) + 1 : 0;
        long na = quietestPoint(audio, a, win, lo, b - 1);
        if (touchPrev) times[i - 1].end = static_cast<double>(na) / kAlignRate;
        t.start = static_cast<double>(na) / kAlignRate;
        const bool touchNext = i + 1 < times.size() && times[i + 1].start >= 0 && toSample(times[i + 1].start) <= b;
        if (!touchNext) {
            long hi = i + 1 < times.size() && times[i + 1].start >= 0 ? toSample(times[i + 1].start) : total;
            long nb = quietestPoint(audio, b, win, na + 1, hi);
            t.end = static_cast<double>(nb) / kAlignRate;
        }
    }

    // Speech between two words of a sentence belongs to one of them: a gap
    // that holds loud sound is closed at its quietest point, so overlapped
    // playback of the words drops none of it.
    for (size_t i = 0; d.opt.closeGaps && i + 1 < times.size(); ++i) {
        TokenTime &a = times[i], &b = times[i + 1];
        if (flat[i].sentence != flat[i + 1].sentence || a.start < 0 || b.start < 0) continue;
        const long ga = toSample(a.end), gb = toSample(b.start);
        if (gb <= ga || !speech.loudBetween(audio, ga, gb)) continue;
        const long p = quietestPoint(audio, (ga + gb) / 2, (gb - ga) / 2 + 1, ga, gb);
        a.end = b.start = static_cast<double>(p) / kAlignRate;
    }
    for (const auto& [k, t] : setAside)
        times[k] = t;
    for (size_t i = 0; i < flat.size(); ++i) {
        TokenTime& t =
            out[static_cast<size_t>(flat[i].sentence)].tokens[static_cast<size_t>(flat[i].index)];
        t = times[i];
        t.scoreGap = wordGap[i];
        t.matched =
            t.start >= 0 && (wordGap[i] <= wordLimit || t.end - t.start < d.opt.minJudgedWord);
        // A word the sentence score leaves in doubt is heard again alone,
        // in a quiet recording: the front end's noise removal learns the
        // noise from the start of what it decodes, and learnt from a word's
        // short stretch it takes right words away (a third of the sentences
        // of a synthesized voice in 20 dB of noise were refused).
        if (t.start >= 0 && d.removeNoise == 0 && wordGap[i] > d.opt.checkWordAbove &&
            t.end - t.start >= d.opt.minCheckedWord) {
            t.checkGap =
                d.wordCheckGap(audio, *flat[i].token, t.start, t.end, mirrorGain, extended);
            if (t.checkGap > checkLimit) t.matched = false;
        }
        if (d.debug)
            std::fprintf(stderr, "sentence %d word %d gap %.3f\n", flat[i].sentence + 1,
                         flat[i].index + 1, wordGap[i]);
    }
    for (auto& sa : out) {
        sa.found = !sa.tokens.empty() && std::all_of(sa.tokens.begin(), sa.tokens.end(), [](const TokenTime& t) { return t.start >= 0 && t.end > t.start; });
        if (sa.found) {
            sa.start = sa.tokens.front().start;
            sa.end = sa.tokens.back().end;
        }
        sa.matched = sa.found && sa.scoreGap <= sentenceLimit &&
                     !outsideCue(static_cast<size_t>(&sa - out.data()), sa.start, sa.end) &&
                     std::all_of(sa.tokens.begin(), sa.tokens.end(),
                                 [](const TokenTime& t) { return t.matched; });
    }
    return out;
}

} // namespace svk::align
