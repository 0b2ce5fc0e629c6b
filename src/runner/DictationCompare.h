// Dictation: what the learner typed against the sentence they heard, word by
// word. Both sides are read as spoken words (the aligner's spoken forms), so
// case, punctuation, contractions, numbers and British or American spelling
// do not count as differences. Pure C++.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace svk {

enum class WordMark {
    Heard,  // typed as said
    Missed, // not typed
    Wrong,  // something else typed in its place
    Extra,  // typed where the sentence has no word
    Plain,  // a mark of the sentence that is not said (a lone dash): no verdict
};

struct MarkedWord {
    std::string text; // as the sentence writes it (as typed for Extra), UTF-8
    WordMark mark = WordMark::Heard;
    std::string typed; // what was typed in place of a Wrong word
    bool operator==(const MarkedWord&) const = default;
};

struct DictationResult {
    // The sentence's words in order, with the extra typed words where they
    // were typed.
    std::vector<MarkedWord> words;
    int sentenceWords = 0; // words of the sentence that are said
    int missed = 0;        // of them not heard: left out or typed wrong
    int wrong = 0;         // of the missed, those with something else in their place
    int extra = 0;         // typed words the sentence does not have
    bool typedCut = false; // the typed text was longer than is compared; its end was left out
    // Heard as said: nothing missed and nothing added. An extra word is a
    // listening slip like a missed one ("the" heard where there is none).
    bool ok() const { return missed == 0 && extra == 0; }
};

// The longest typed text compared, in bytes; the rest is left out.
inline constexpr std::size_t kDictationTypedLimit = 4000;

// `sentence` and `typed` in UTF-8. Full-width letters and digits (typed with
// the input method on) read as their ASCII forms; a word in Japanese script
// matches nothing and counts as extra or wrong.
DictationResult compareDictation(std::string_view sentence, std::string_view typed);

} // namespace svk
