#include "align/Aligner.h"

#include <pocketsphinx.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#ifndef SVK_SPHINX_MODEL_DIR
#define SVK_SPHINX_MODEL_DIR "/usr/share/pocketsphinx/model/en-us"
#endif

#if defined(__SANITIZE_ADDRESS__)
// pocketsphinx 5prealpha's phone-loop search leaks the list behind its
// segment iterator (a few bytes per window); not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpocketsphinx.so\n";
}
#endif

namespace svk::align {

namespace fs = std::filesystem;

namespace {

constexpr double kFrame = 0.01; // the model's frame shift, seconds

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

bool isFiller(const std::string& w) {
    return w.empty() || w[0] == '<' || w[0] == '[' || w[0] == '(';
}

// A token of the flat list the windows work on.
struct FlatToken {
    int sentence = 0, index = 0;
    const AlignToken* token = nullptr;
    int phones = 0; // of its first form: the weight for expected durations
};

} // namespace

struct Aligner::Impl {
    AlignOptions opt;
    fs::path dir;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    const Lexicon* lex = nullptr;
    double natsPerUnit = 0;

    ~Impl() {
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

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
    void decode(std::span<const int16_t> x, const char* search, std::vector<HypWord>* words,
                std::vector<HypSeg>* segs, double* total) {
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
            if (total) *total += ascr * natsPerUnit;
            if (words && !isFiller(w) && ef >= sf) words->push_back({w, sf, ef});
        }
    }
};

Aligner::Aligner(const Lexicon& lexicon, const AlignOptions& options) : d_(std::make_unique<Impl>()) {
    d_->opt = options;
    d_->lex = &lexicon;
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
            for (size_t i = 0; i < prons.size(); ++i)
                out << w << (i ? "(" + std::to_string(i + 1) + ")" : "") << ' ' << prons[i] << '\n';
        if (!out) throw AlignError("cannot write the aligner's dictionary");
    }
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    d_->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(),
                             "-remove_silence", "no", "-allphone_ci", "yes", "-bestpath", "no",
                             "-fsgusefiller", "yes", "-logfn", "/dev/null", nullptr);
    if (!d_->config) throw AlignError("the recognizer rejected its settings");
    d_->ps = ps_init(d_->config);
    if (!d_->ps) throw AlignError("the recognizer could not load the speech model from " + hmm);
    logmath_t* lm = ps_get_logmath(d_->ps);
    d_->natsPerUnit = std::log(logmath_get_base(lm));
    if (ps_set_allphone_file(d_->ps, "loop", (model + "/en-us-phone.lm.bin").c_str()) < 0)
        throw AlignError("the recognizer could not load its phone model");
}

Aligner::~Aligner() = default;

long quietestPoint(std::span<const int16_t> x, long b, long window, long lo, long hi) {
    const long n = static_cast<long>(x.size());
    lo = std::max({lo, b - window, 0L});
    hi = std::min({hi, b + window, n});
    if (lo >= hi) return std::clamp(b, 0L, n);
    const long half = 16; // 1 ms each side at 16 kHz
    long best = std::clamp(b, lo, hi);
    double bestE = -1;
    for (long p = lo; p <= hi; ++p) {
        double e = 0;
        for (long k = std::max(0L, p - half); k < std::min(n, p + half); ++k)
            e += std::abs(static_cast<double>(x[k]));
        e += std::abs(static_cast<double>(p - b)) * 1e-3 * (e + 1.0);
        if (bestE < 0 || e < bestE) {
            bestE = e;
            best = p;
        }
    }
    return best;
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
    long t0 = 0; // first sample of the next window
    size_t s = 0;
    while (s < sentences.size()) {
        // The batch: whole sentences, about windowSpeech seconds.
        size_t sEnd = s;
        double batchDur = 0;
        while (sEnd < sentences.size() && (sEnd == s || batchDur < d.opt.windowSpeech)) {
            for (size_t i = sentenceStart[sEnd]; i < sentenceStart[sEnd + 1]; ++i)
                batchDur += flat[i].phones * perPhone;
            ++sEnd;
        }
        const size_t first = sentenceStart[s], batchLast = sentenceStart[sEnd];
        if (first == batchLast) { // sentences without tokens
            s = sEnd;
            continue;
        }
        double extra = 0.5 * batchDur + 4.0;
        bool done = false;
        while (!done) {
            const long t1 = std::min(total, t0 + static_cast<long>((batchDur + extra) * kAlignRate));
            const bool toEnd = t1 >= total;
            // Look-ahead tokens enough to cover the rest of the window at a brisk pace.
            size_t look = batchLast;
            double lookDur = 0;
            if (!toEnd)
                while (look < flat.size() && lookDur < 1.5 * extra + 4.0)
                    lookDur += flat[look++].phones * perPhone;
            // The grammar: a chain of tokens, each a choice of its forms; every
            // state from the batch's end on may end the utterance.
            struct Arc { int from, to; std::string word; double p; };
            std::vector<Arc> arcs;
            std::vector<int> nulls; // states with a null arc to the final state
            int next = 1;
            std::vector<int> tokenEnd;
            int state = 0;
            for (size_t i = first; i < look; ++i) {
                const auto& forms = flat[i].token->forms;
                const int endState = next++;
                for (const auto& f : forms) {
                    int from = state;
                    for (size_t w = 0; w < f.size(); ++w) {
                        int to = w + 1 == f.size() ? endState : next++;
                        arcs.push_back({from, to, f[w], w == 0 ? 1.0 / forms.size() : 1.0});
                        from = to;
                    }
                }
                state = endState;
                tokenEnd.push_back(endState);
                if (i + 1 >= batchLast) nulls.push_back(endState);
            }
            const int finalState = next++;
            logmath_t* lm = ps_get_logmath(d.ps);
            fsg_model_t* fsg = fsg_model_init("align", lm, 1.0, next);
            fsg->start_state = 0;
            fsg->final_state = finalState;
            for (const auto& a : arcs) {
                int wid = fsg_model_word_add(fsg, a.word.c_str());
                fsg_model_trans_add(fsg, a.from, a.to, logmath_log(lm, a.p), wid);
            }
            for (int st : nulls)
                fsg_model_null_trans_add(fsg, st, finalState, 0);
            const int set = ps_set_fsg(d.ps, "align", fsg);
            fsg_model_free(fsg); // the search holds its own reference
            if (set < 0) throw AlignError("the recognizer rejected the transcript's grammar");
            std::span<const int16_t> x = audio.subspan(static_cast<size_t>(t0), static_cast<size_t>(t1 - t0));
            std::vector<HypWord> words;
            std::vector<HypSeg> segs;
            d.decode(x, "align", &words, &segs, nullptr);
            // Map the words back to the tokens, in order.
            std::vector<TokenTime> got;
            std::vector<std::pair<int, int>> gotFrames;
            size_t w = 0;
            for (size_t i = first; i < look && w < words.size(); ++i) {
                bool matchedForm = false;
                for (const auto& f : flat[i].token->forms) {
                    if (w + f.size() > words.size()) continue;
                    bool ok = true;
                    for (size_t k = 0; k < f.size() && ok; ++k)
                        ok = words[w + k].word == f[k];
                    if (!ok) continue;
                    gotFrames.push_back({words[w].sf, words[w + f.size() - 1].ef});
                    w += f.size();
                    matchedForm = true;
                    break;
                }
                if (!matchedForm) break;
            }
            const size_t batchCount = batchLast - first;
            if (gotFrames.size() < batchCount && !toEnd) {
                extra *= 2; // the speech is slower than expected: a longer window
                continue;
            }
            // Per-sentence scores against the phone loop over the same frames.
            std::vector<HypSeg> loop;
            d.decode(x, "loop", nullptr, &loop, nullptr);
            const double base = static_cast<double>(t0) / kAlignRate;
            for (size_t k = 0; k < std::min(batchCount, gotFrames.size()); ++k) {
                TokenTime& t = times[first + k];
                t.start = base + gotFrames[k].first * kFrame + d.opt.timeOffset;
                t.end = base + (gotFrames[k].second + 1) * kFrame + d.opt.timeOffset;
            }
            for (size_t sn = s; sn < sEnd; ++sn) {
                const size_t a = sentenceStart[sn] - first, b = sentenceStart[sn + 1] - first;
                if (a == b) continue;
                if (b > gotFrames.size()) continue; // not found
                const int f0 = gotFrames[a].first, f1 = gotFrames[b - 1].second;
                auto sumOver = [&](const std::vector<HypSeg>& v) {
                    double sum = 0;
                    for (const auto& g : v) {
                        int lo = std::max(g.sf, f0), hi = std::min(g.ef, f1);
                        if (hi < lo || g.ef < g.sf) continue;
                        sum += g.ascr * (hi - lo + 1) / (g.ef - g.sf + 1);
                    }
                    return sum;
                };
                const double gap = (sumOver(loop) - sumOver(segs)) / std::max(1, f1 - f0 + 1);
                out[sn].scoreGap = gap;
            }
            // The next window starts at the end of the last word kept.
            const size_t kept = std::min(batchCount, gotFrames.size());
            if (kept > 0)
                t0 = std::min(total, t0 + static_cast<long>((gotFrames[kept - 1].second + 1) * kFrame * kAlignRate));
            done = true;
        }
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

    for (size_t i = 0; i < flat.size(); ++i)
        out[static_cast<size_t>(flat[i].sentence)].tokens[static_cast<size_t>(flat[i].index)] = times[i];
    for (auto& sa : out) {
        sa.found = !sa.tokens.empty() && std::all_of(sa.tokens.begin(), sa.tokens.end(), [](const TokenTime& t) { return t.start >= 0 && t.end > t.start; });
        if (sa.found) {
            sa.start = sa.tokens.front().start;
            sa.end = sa.tokens.back().end;
        }
        sa.matched = sa.found && sa.scoreGap <= d.opt.maxScoreGap;
    }
    return out;
}

} // namespace svk::align
