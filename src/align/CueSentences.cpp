// Cues into sentences. Subtitles cut speech where the screen is full, not
// where a sentence ends; the transcript wants sentences, and each sentence's
// time span, taken from its cues, later tells the aligner where to look.
#include "align/Subtitles.h"

#include "align/SubtitleChars.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace svk::align {

namespace {

struct Word {
    std::string text;
    size_t cue;
    size_t lettersBefore; // in its cue
    size_t letters;
};

} // namespace

bool endsSentence(std::string_view word) {
    // The abbreviations after which a period does not end a sentence. The
    // plain transcript reader ends its sentences by this rule too.
    static constexpr std::array<std::string_view, 22> abbreviations = {
        "mr",  "mrs", "ms",  "dr",     "st",   "jr",  "sr",  "prof", "vs",  "e.g", "i.e",
        "etc", "mt",  "fig", "approx", "dept", "inc", "ltd", "a.m",  "p.m", "u.s", "u.k"};
    // Closing quotes and brackets: " ' ) ] and the typographic ones.
    for (;;) {
        if (!word.empty() &&
            (word.back() == '"' || word.back() == '\'' || word.back() == ')' || word.back() == ']'))
            word.remove_suffix(1);
        else if (word.size() >= 3 && (word.substr(word.size() - 3) == "\xE2\x80\x9D" || // ”
                                      word.substr(word.size() - 3) == "\xE2\x80\x99"))  // ’
            word.remove_suffix(3);
        else
            break;
    }
    if (word.empty()) return false;
    const char c = word.back();
    if (c == '!' || c == '?') return true;
    if (c != '.') return false;
    if (word.size() >= 2 && word[word.size() - 2] == '.') return false; // "..." goes on
    std::string w;
    for (char ch : word.substr(0, word.size() - 1))
        w += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    while (!w.empty() && !std::isalnum(static_cast<unsigned char>(w.front())))
        w.erase(0, 1);
    if (w.size() == 1 && std::isalpha(static_cast<unsigned char>(w[0])))
        return false; // an initial, "J."
    return std::find(abbreviations.begin(), abbreviations.end(), w) == abbreviations.end();
}

std::vector<TimedSentence> sentencesFromCues(std::vector<Cue> cues) {
    for (Cue& c : cues)
        c.text = cleanCueText(c.text);
    std::erase_if(cues, [](const Cue& c) { return c.text.empty(); });
    std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) {
        return a.start < b.start || (a.start == b.start && a.end < b.end);
    });
    // A line repeated while it is still shown (rolling captions) is said once.
    std::vector<Cue> kept;
    for (Cue& c : cues) {
        if (!kept.empty() && c.start < kept.back().end && c.text == kept.back().text) {
            kept.back().end = std::max(kept.back().end, c.end);
            continue;
        }
        kept.push_back(std::move(c));
    }

    std::vector<Word> words;
    std::vector<size_t> cueLetters(kept.size(), 0);
    for (size_t ci = 0; ci < kept.size(); ++ci) {
        const std::string& t = kept[ci].text;
        size_t at = 0;
        while (at < t.size()) {
            const size_t end = std::min(t.find(' ', at), t.size());
            if (end > at) {
                const std::string_view w(t.data() + at, end - at);
                const size_t n = letterCount(w);
                words.push_back({std::string(w), ci, cueLetters[ci], n});
                cueLetters[ci] += n;
            }
            at = end + 1;
        }
    }

    // Where in its cue's time a word's letters start or end.
    auto timeAt = [&](size_t cue, size_t letters) {
        const Cue& c = kept[cue];
        const double share =
            cueLetters[cue] ? static_cast<double>(letters) / static_cast<double>(cueLetters[cue])
                            : 0;
        return c.start + (c.end - c.start) * share;
    };
    std::vector<TimedSentence> out;
    size_t first = 0;
    auto close = [&](size_t last) { // words first..last make a sentence
        TimedSentence s;
        s.start = 1e300;
        s.end = -1e300;
        for (size_t i = first; i <= last; ++i) {
            const Word& w = words[i];
            if (!s.text.empty()) s.text += ' ';
            s.text += w.text;
            s.start = std::min(s.start, timeAt(w.cue, w.lettersBefore));
            s.end = std::max(s.end, timeAt(w.cue, w.lettersBefore + w.letters));
        }
        out.push_back(std::move(s));
        first = last + 1;
    };
    for (size_t i = 0; i < words.size(); ++i) {
        if (i + 1 == words.size() || endsSentence(words[i].text)) {
            close(i);
            continue;
        }
        const size_t cue = words[i].cue, next = words[i + 1].cue;
        if (cue != next &&
            (kept[next].start - kept[cue].end >= kSentencePause || i + 1 - first >= kSentenceWords))
            close(i);
    }
    return out;
}

} // namespace svk::align
