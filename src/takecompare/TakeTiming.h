// Word timing of a take: the model's words aligned in the take with the
// project's aligner (PocketSphinx, a grammar of just these words), each
// word's start against the model's, and the words not heard at all. A take
// without speech (silence, steady noise) gives no times; neither does one
// whose speech does not match the words (the aligner's score against a free
// phone loop), nor a word whose stretch of the take holds no speech. Pure
// C++: no Qt.
#pragma once

#include "takecompare/TakeComparison.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace svk::align {
class Aligner;
struct Lexicon;
} // namespace svk::align

namespace svk::takes {

class WordTimer {
public:
    // dictPath: the pronunciation dictionary; empty: the speech model's own.
    explicit WordTimer(std::string dictPath = {});
    ~WordTimer();
    WordTimer(const WordTimer&) = delete;
    WordTimer& operator=(const WordTimer&) = delete;

    // Loads the dictionary and the recognizer with every word of it, once;
    // later calls return at once. Throws std::runtime_error.
    void warmUp();
    bool warm() const { return aligner_ != nullptr; }

    // take: mono at the analysis rate (16 kHz), time 0 the turn's start.
    // Fills out.words, takeHeard, heardWords and averageOffsetMs. A word's
    // offset is its start in the take against its start in the model, both
    // as the aligner finds them (so its habits cancel out); the model's given
    // time stands in where the model is not given or a word is not found in
    // it. The model's alignment is kept for the next take of the same model.
    // Throws std::runtime_error when the recognizer cannot be had.
    void time(std::span<const float> take, const std::vector<ModelWord>& words, TakeComparison& out,
              std::span<const float> model = {});

    // Aligns the model of a coming take (while the learner speaks), so
    // time() finds its word starts kept. The last few models are kept.
    void prepareModel(std::span<const float> model, const std::vector<ModelWord>& words);

private:
    struct Found {
        std::vector<double> start, end; // per token; -1: not found
        // Per token: its sound scores as the word against a free loop of
        // phones (else another word was said in its place).
        std::vector<char> wordMatched;
        double gap = 0;                 // phone loop minus grammar, nats per frame
        bool matched = false;           // the speech is these words
    };
    void ensureWords(const std::vector<std::string>& words);
    // The forms whose words the recognizer knows; when none, the first with
    // its unknown words guessed and added.
    std::vector<std::vector<std::string>> knownForms(std::vector<std::vector<std::string>> forms);
    static uint64_t modelKey(std::span<const float> model, const std::vector<ModelWord>& words);
    const std::vector<double>* keptModel(uint64_t key, size_t tokens) const;
    void keepModel(uint64_t key, std::vector<double> starts);
    // The tokens' starts in the model; -1 each where it does not match.
    std::vector<double> startsIn(svk::align::Aligner& aligner, std::span<const float> model,
                                 const std::vector<std::vector<std::vector<std::string>>>& forms);
    // crop: only the speech, with half a second either side, is aligned.
    Found alignTokens(svk::align::Aligner& aligner, std::span<const float> x,
                      const std::vector<std::vector<std::vector<std::string>>>& forms,
                      const std::vector<double>& lengths = {}, bool crop = true);

    std::string dictPath_;
    std::unique_ptr<svk::align::Lexicon> lexicon_;
    std::unique_ptr<svk::align::Aligner> aligner_;
    // The models aligned last, newest first: fingerprint and word starts.
    static constexpr size_t kModelsKept = 8;
    std::list<std::pair<uint64_t, std::vector<double>>> models_;
};

// The words a written token is said as, for the aligner: its spoken forms
// (numbers, abbreviations), else its letters; empty for punctuation alone.
std::vector<std::vector<std::string>> formsOfWord(const std::string& text);

} // namespace svk::takes
