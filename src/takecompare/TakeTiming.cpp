// Word timing of a take (see TakeTiming.h).
#include "takecompare/TakeTiming.h"

#include "takecompare/Rhythm.h"
#include "takecompare/TakeAnalysis.h"

#include "align/Aligner.h"
#include "align/Pronouncer.h"
#include "align/TextNormalizer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <future>
#include <stdexcept>

namespace svk::takes {

namespace {

// The share of a word's frames that must be speech for it to count as heard.
constexpr double kSpeechShare = 0.3;
// A take with less speech than this (seconds) holds nothing to time.
constexpr double kLeastSpeech = 0.1;
// Speech in the take that no found word covers: the grammar's pauses took
// it in (or it lies beyond the words), so it was other words, and the words
// were squeezed into some corner of it. Above this (seconds, and this share of
// the words' own length) nothing is timed; a breath, a hesitation or a
// repeated short word stays below it.
constexpr double kMostUncoveredSpeech = 0.6;
constexpr double kMostUncoveredShare = 0.5;

// Loud speech between two found words is what tells other words from the
// model's (above), so the aligner must leave those gaps open. A take's words
// are judged by the comparison itself; hearing a doubtful word again would
// decode more sound and move the decoder's running normalisation, which the
// next take's word times, on the same aligner, would then feel.
svk::align::AlignOptions takeAlignOptions() {
    svk::align::AlignOptions o;
    o.closeGaps = false;
    o.checkWordAbove = std::numeric_limits<double>::infinity();
    return o;
}

// Every entry of a CMUdict-style file ("word(2) P R O N").
void readDictionary(const std::string& path, svk::align::Lexicon& lex) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("the pronunciation dictionary " + path + " cannot be read");
    std::string line;
    while (std::getline(in, line)) {
        const size_t sp = line.find(' ');
        if (sp == std::string::npos || sp == 0) continue;
        std::string word = line.substr(0, sp);
        if (const size_t p = word.find('('); p != std::string::npos && p > 0) word.resize(p);
        std::string pron = line.substr(sp + 1);
        while (!pron.empty() && (pron.back() == '\r' || pron.back() == ' '))
            pron.pop_back();
        if (!pron.empty()) lex.entries[word].push_back(std::move(pron));
    }
}

} // namespace

std::vector<std::vector<std::string>> formsOfWord(const std::string& text) {
    std::vector<std::vector<std::string>> forms = svk::align::spokenForms(text);
    if (!forms.empty()) return forms;
    std::string letters;
    for (const char c : svk::align::asciiFold(text))
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'')
            letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!letters.empty()) forms.push_back({letters});
    return forms;
}

WordTimer::WordTimer(std::string dictPath) : dictPath_(std::move(dictPath)) {}

WordTimer::~WordTimer() {
    aligner_.reset(); // it reads the lexicon to the end
    lexicon_.reset();
}

void WordTimer::warmUp() {
    if (aligner_) return;
    try {
        if (!lexicon_) {
            auto lex = std::make_unique<svk::align::Lexicon>();
            readDictionary(dictPath_.empty() ? svk::align::defaultDictionaryPath() : dictPath_, *lex);
            lexicon_ = std::move(lex);
        }
        aligner_ = std::make_unique<svk::align::Aligner>(*lexicon_, takeAlignOptions());
    } catch (const svk::align::AlignError& e) {
        throw std::runtime_error(e.what());
    }
}

void WordTimer::ensureWords(const std::vector<std::string>& words) {
    warmUp();
    std::vector<std::string> missing;
    for (const auto& w : words)
        if (!lexicon_->has(w)) missing.push_back(w);
    if (missing.empty()) return;
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    std::map<std::string, std::string> guessed;
    try {
        guessed = svk::align::guessPronunciations(missing);
    } catch (const svk::align::PronounceError& e) {
        throw std::runtime_error(e.what());
    }
    // The recognizer's dictionary is fixed when it is made: a new one with
    // the guessed words added (kept for later takes).
    aligner_.reset();
    for (const auto& w : missing)
        if (auto it = guessed.find(w); it != guessed.end()) {
            lexicon_->entries[w].push_back(it->second);
            lexicon_->guessed.insert(w);
        }
    aligner_ = std::make_unique<svk::align::Aligner>(*lexicon_, takeAlignOptions());
}

void WordTimer::time(std::span<const float> take, const std::vector<ModelWord>& words, TakeComparison& out,
                     std::span<const float> model) {
    out.words.clear();
    out.heardWords = 0;
    out.averageOffsetMs = 0;
    out.takeHeard = false;
    out.rhythm = {};
    out.outcome = TakeOutcome::Silence;
    std::vector<std::vector<std::vector<std::string>>> forms;
    for (const auto& w : words) {
        WordTiming t;
        t.text = w.text;
        t.modelStart = w.start;
        t.modelEnd = w.end;
        t.referenceStart = w.start;
        forms.push_back(formsOfWord(w.text));
        t.spoken = !forms.back().empty();
        out.words.push_back(std::move(t));
    }

    const std::vector<float> levels = frameLevels(take);
    const float threshold = speechThreshold(levels);
    const long speech = std::count_if(levels.begin(), levels.end(), [&](float l) { return l >= threshold; });
    const bool anySpoken = std::any_of(out.words.begin(), out.words.end(), [](const WordTiming& t) { return t.spoken; });
    if (speech * kHop < static_cast<long>(kLeastSpeech * kAnalysisRate)) return;
    // A model played with its words overlapped has no word times: the take
    // was heard all the same, and is no case for the microphone advice.
    if (!anySpoken) {
        out.outcome = TakeOutcome::NoWords;
        return;
    }
    // Speech from here on; it is these words only once they are timed.
    out.outcome = TakeOutcome::OtherWords;

    // Words the dictionary lacks get a pronunciation; only forms whose
    // words the recognizer knows are kept.
    for (auto& f : forms)
        f = knownForms(std::move(f));

    std::vector<std::vector<std::vector<std::string>>> spokenForms;
    std::vector<size_t> wordOfToken;
    for (size_t i = 0; i < forms.size(); ++i) {
        if (forms[i].empty()) continue;
        spokenForms.push_back(forms[i]);
        wordOfToken.push_back(i);
    }
    std::vector<double> lengths;
    for (const size_t i : wordOfToken)
        lengths.push_back(std::max(0.0, words[i].end - words[i].start));
    // The model's own word starts as the aligner hears them: kept from an
    // earlier take, or found now beside the take's by a second recognizer
    // that knows only these words (made in a few tens of milliseconds, and
    // a fraction of the memory of the one kept).
    std::vector<double> modelStarts(spokenForms.size(), -1);
    const uint64_t key = model.empty() ? 0 : modelKey(model, words);
    std::future<std::vector<double>> modelFound;
    if (!model.empty()) {
        if (const auto* kept = keptModel(key, spokenForms.size())) {
            modelStarts = *kept;
        } else {
            svk::align::Lexicon own;
            for (const auto& token : spokenForms)
                for (const auto& form : token)
                    for (const auto& w : form)
                        if (auto it = lexicon_->entries.find(w); it != lexicon_->entries.end()) own.entries.insert(*it);
            modelFound = std::async(std::launch::async, [&, own = std::move(own)] {
                try {
                    svk::align::Aligner aligner(own, takeAlignOptions());
                    return startsIn(aligner, model, spokenForms);
                } catch (const std::exception&) {
                    return std::vector<double>(spokenForms.size(), -1);
                }
            });
        }
    }
    const Found inTake = alignTokens(*aligner_, take, spokenForms, lengths);
    if (modelFound.valid()) {
        modelStarts = modelFound.get();
        keepModel(key, modelStarts);
    }
    // Speech that is not these words: nothing is timed.
    if (!inTake.matched) return;
    {
        std::vector<char> covered(levels.size(), 0);
        double wordsLength = 0;
        for (size_t k = 0; k < spokenForms.size(); ++k) {
            const double start = inTake.start[k], end = inTake.end[k];
            if (start < 0 || end <= start) continue;
            wordsLength += end - start;
            const size_t f0 = static_cast<size_t>(std::max(0.0, std::floor(start * kAnalysisRate / kHop)));
            const size_t f1 = std::min(levels.size(), static_cast<size_t>(std::ceil(end * kAnalysisRate / kHop)));
            for (size_t f = f0; f < f1; ++f)
                covered[f] = 1;
        }
        long uncovered = 0;
        for (size_t f = 0; f < levels.size(); ++f)
            uncovered += !covered[f] && levels[f] >= threshold;
        const double uncoveredSeconds = double(uncovered) * kHop / kAnalysisRate;
        if (uncoveredSeconds > kMostUncoveredSpeech && uncoveredSeconds > kMostUncoveredShare * wordsLength) return;
    }

    double sum = 0;
    for (size_t k = 0; k < spokenForms.size(); ++k) {
        WordTiming& w = out.words[wordOfToken[k]];
        const double start = inTake.start[k], end = inTake.end[k];
        if (start < 0 || end <= start) continue;
        // A word the grammar had to put somewhere: is there speech under it?
        const int f0 = std::max(0, static_cast<int>(std::floor(start * kAnalysisRate / kHop)));
        const int f1 = std::min(static_cast<int>(levels.size()), static_cast<int>(std::ceil(end * kAnalysisRate / kHop)));
        int voiced = 0;
        for (int f = f0; f < f1; ++f)
            voiced += levels[static_cast<size_t>(f)] >= threshold;
        if (f1 <= f0 || voiced < kSpeechShare * (f1 - f0)) continue;
        // Speech there, but it does not sound like the word: another word
        // was said in its place ("front right" for "front left").
        if (!inTake.wordMatched[k]) {
            w.otherWord = true;
            continue;
        }
        w.heard = true;
        w.takeStart = start;
        w.takeEnd = end;
        const double reference = modelStarts[k] >= 0 ? modelStarts[k] : w.modelStart;
        w.referenceStart = reference;
        w.offsetMs = (start - reference) * 1000.0;
        sum += w.offsetMs;
        ++out.heardWords;
    }
    out.takeHeard = out.heardWords > 0;
    if (out.heardWords > 0) {
        out.averageOffsetMs = sum / out.heardWords;
        out.outcome = TakeOutcome::Matched;
    }
    out.rhythm = measureRhythm(out.words);
}

uint64_t WordTimer::modelKey(std::span<const float> model, const std::vector<ModelWord>& words) {
    uint64_t key = 1469598103934665603ull; // FNV-1a over the samples and the words
    auto mix = [&](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            key ^= static_cast<const unsigned char*>(p)[i];
            key *= 1099511628211ull;
        }
    };
    mix(model.data(), model.size_bytes());
    for (const auto& w : words)
        mix(w.text.data(), w.text.size() + 1);
    return key;
}

const std::vector<double>* WordTimer::keptModel(uint64_t key, size_t tokens) const {
    for (const auto& [k, starts] : models_)
        if (k == key && starts.size() == tokens) return &starts;
    return nullptr;
}

void WordTimer::keepModel(uint64_t key, std::vector<double> starts) {
    models_.push_front({key, std::move(starts)});
    if (models_.size() > kModelsKept) models_.pop_back();
}

std::vector<double> WordTimer::startsIn(svk::align::Aligner& aligner, std::span<const float> model,
                                        const std::vector<std::vector<std::vector<std::string>>>& forms) {
    try {
        const Found inModel = alignTokens(aligner, model, forms);
        if (inModel.matched) return inModel.start;
    } catch (const std::exception&) {
        // The model's given times stand in.
    }
    return std::vector<double>(forms.size(), -1);
}

void WordTimer::prepareModel(std::span<const float> model, const std::vector<ModelWord>& words) {
    std::vector<std::vector<std::vector<std::string>>> forms;
    for (const auto& w : words)
        if (auto f = knownForms(formsOfWord(w.text)); !f.empty()) forms.push_back(std::move(f));
    if (forms.empty()) return;
    const uint64_t key = modelKey(model, words);
    if (!keptModel(key, forms.size())) keepModel(key, startsIn(*aligner_, model, forms));
}

std::vector<std::vector<std::string>> WordTimer::knownForms(std::vector<std::vector<std::string>> forms) {
    warmUp();
    std::vector<std::vector<std::string>> known;
    for (const auto& form : forms)
        if (std::all_of(form.begin(), form.end(), [&](const std::string& w) { return lexicon_->has(w); }))
            known.push_back(form);
    if (known.empty() && !forms.empty()) {
        ensureWords(forms.front());
        known.push_back(forms.front());
    }
    return known;
}

WordTimer::Found WordTimer::alignTokens(svk::align::Aligner& aligner, std::span<const float> whole,
                                        const std::vector<std::vector<std::vector<std::string>>>& forms,
                                        const std::vector<double>& lengths, bool crop) {
    const std::span<const float> x = whole;
    Found f;
    f.start.assign(forms.size(), -1);
    f.end.assign(forms.size(), -1);
    f.wordMatched.assign(forms.size(), 1);
    if (forms.empty()) return f;
    if (crop) {
        // Only the stretch from half a second before the first speech to
        // half a second after the last goes to the recognizer.
        const std::vector<float> levels = frameLevels(whole);
        const float threshold = speechThreshold(levels);
        long a = 0, b = static_cast<long>(levels.size());
        while (a < b && levels[static_cast<size_t>(a)] < threshold)
            ++a;
        while (b > a && levels[static_cast<size_t>(b - 1)] < threshold)
            --b;
        if (a >= b) return f;
        const long margin = kAnalysisRate / 2;
        const long from = std::max(0L, a * kHop - margin);
        const long to = std::min(static_cast<long>(whole.size()), b * kHop + margin);
        Found inner = alignTokens(aligner, whole.subspan(static_cast<size_t>(from), static_cast<size_t>(to - from)), forms,
                                  lengths, false);
        const double shift = static_cast<double>(from) / kAnalysisRate;
        for (size_t k = 0; k < forms.size(); ++k)
            if (inner.start[k] >= 0) {
                inner.start[k] += shift;
                inner.end[k] += shift;
            }
        return inner;
    }
    // A faint noise of our own (about -70 dBFS, the same for the same
    // sound) under the samples: the recognizer's own dither, whose random
    // state runs on from one call to the next, then changes nothing that
    // matters, and the same take gives the same times every time.
    std::vector<int16_t> pcm(x.size());
    uint32_t seed = 2463534242u;
    for (size_t i = 0; i < x.size(); ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        const float noise = static_cast<float>(static_cast<int>(seed % 33u) - 16);
        pcm[i] = static_cast<int16_t>(std::lround(std::clamp(x[i] * 32768.0f + noise, -32768.0f, 32767.0f)));
    }
    // A learner's take is judged by the limit its scores were tuned on, not
    // by the lesson builder's stricter one.
    const double limit = -0.3;
    // The tokens `which` as one sentence in the audio from `from` on.
    auto once = [&](size_t from, const std::vector<size_t>& which) {
        svk::align::AlignSentence sentence;
        for (const size_t k : which)
            sentence.tokens.push_back({forms[k]});
        const auto r = aligner.align(std::span<const int16_t>(pcm).subspan(from), {sentence});
        return r.empty() ? svk::align::SentenceAlignment{} : r.front();
    };
    auto range = [](size_t a, size_t b) {
        std::vector<size_t> v;
        for (size_t k = a; k < b; ++k)
            v.push_back(k);
        return v;
    };
    // A run fitted to other speech stretches some word far beyond any
    // way of saying it (a learner's slow word is at most a few times the
    // model's).
    auto plausible = [&](const svk::align::SentenceAlignment& r, const std::vector<size_t>& which) {
        if (lengths.empty()) return true;
        for (size_t k = 0; k < r.tokens.size() && k < which.size(); ++k)
            if (r.tokens[k].end - r.tokens[k].start > 3.0 * lengths[which[k]] + 0.25) return false;
        return true;
    };
    auto fits = [&](const svk::align::SentenceAlignment& r, const std::vector<size_t>& which) {
        return r.found && r.scoreGap <= limit && plausible(r, which);
    };
    double weighted = 0, length = 0;
    try {
        // The whole text as one sentence: one pass, and all a take that
        // holds every word needs. When the recognizer cannot get through
        // it, some word is missing: the longest run of words from the first
        // whose sound matches them (halving), then the word after that run
        // is not heard and the rest is looked for after the run's end.
        size_t first = 0, from = 0;
        while (first < forms.size() && pcm.size() - from >= kAnalysisRate / 10) {
            const size_t rest = forms.size() - first;
            std::vector<size_t> heard = range(first, forms.size());
            svk::align::SentenceAlignment best = once(from, heard);
            size_t next = forms.size();
            if (!best.found) {
                size_t lo = 0, hi = rest;
                while (hi - lo > 1) {
                    const size_t mid = (lo + hi) / 2;
                    auto r = once(from, range(first, first + mid));
                    if (fits(r, range(first, first + mid))) {
                        lo = mid;
                        best = std::move(r);
                    } else {
                        hi = mid;
                    }
                }
                // One word left out: the run's next word, or one of its last
                // two (the recognizer presses a missing word onto the sound
                // of the words after it, so the run may reach past the gap).
                // Everything else after the run must then fit too; the best
                // fit wins.
                bool one = false;
                for (const size_t back : {0, 1, 2}) {
                    if (first + lo < first + back) continue;
                    const size_t drop = first + lo - back;
                    if (drop >= forms.size()) continue;
                    std::vector<size_t> other = range(first, forms.size());
                    other.erase(other.begin() + static_cast<long>(drop - first));
                    if (other.empty()) continue;
                    auto r = once(from, other);
                    if (fits(r, other) && (!one || r.scoreGap < best.scoreGap)) {
                        best = std::move(r);
                        heard = std::move(other);
                        one = true;
                    }
                }
                if (!one) {
                    // A short run fits almost any speech (a word or two can
                    // always be placed somewhere): it must hold at least
                    // half the words looked for, else the rest is not heard.
                    if (2 * lo < rest || lo == 0) break;
                    // More than one word is missing: the run is kept, the
                    // word after it is not heard, the rest is looked for
                    // after the run's end.
                    heard = range(first, first + lo);
                    next = first + lo + 1;
                }
            }
            const double base = static_cast<double>(from) / kAnalysisRate;
            for (size_t k = 0; k < heard.size() && k < best.tokens.size(); ++k) {
                f.start[heard[k]] = base + best.tokens[k].start;
                f.end[heard[k]] = base + best.tokens[k].end;
                f.wordMatched[heard[k]] = best.tokens[k].matched;
            }
            weighted += best.scoreGap * (best.end - best.start);
            length += best.end - best.start;
            from = std::min(pcm.size(), static_cast<size_t>(std::lround(f.end[heard.back()] * kAnalysisRate)));
            first = next;
        }
    } catch (const svk::align::AlignError& e) {
        throw std::runtime_error(e.what());
    }
    f.gap = length > 0 ? weighted / length : 0;
    f.matched = length > 0 && f.gap <= limit;
    return f;
}

} // namespace svk::takes
