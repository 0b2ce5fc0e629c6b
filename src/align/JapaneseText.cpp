// Japanese texts matched to English sentences by time or by order.
#include "align/JapaneseText.h"

#include "align/SubtitleChars.h"

#include <algorithm>

namespace svk::align {

std::vector<std::string> japaneseByTime(const std::vector<TimedSentence>& english,
                                        const std::vector<Cue>& japanese) {
    // The end is raised to at least the start, so reversed times count as a point; a cue whose
    // cleaned text is empty is dropped, which keeps c.text.front() below from reading an empty
    // string.
    std::vector<Cue> cues;
    for (const Cue& c : japanese) {
        Cue clean{c.start, std::max(c.start, c.end), cleanCueText(c.text)};
        if (!clean.text.empty()) cues.push_back(std::move(clean));
    }
    // The stable sort keeps equal starts in file order, so each sentence's text is appended in
    // time order.
    std::stable_sort(cues.begin(), cues.end(),
                     [](const Cue& a, const Cue& b) { return a.start < b.start; });
    std::vector<std::string> out(english.size());
    for (const Cue& c : cues) {
        size_t best = english.size();
        double bestOverlap = 0;
        for (size_t i = 0; i < english.size(); ++i) {
            const TimedSentence& s = english[i];
            const double overlap = std::min(s.end, c.end) - std::max(s.start, c.start);
            const bool point = c.end == c.start && c.start >= s.start && c.start < s.end;
            // Only strictly longer overlap replaces a choice, so ties stay with the earlier
            // sentence. A point cue takes a sentence only while nothing overlaps. E.g. a cue at
            // 2.0–2.0 against a sentence at 1.5–3.0 has overlap 0 and point true, so it is chosen.
            // A cue that only touches a sentence's edge overlaps by 0 and is not chosen.
            if (overlap > bestOverlap || (best == english.size() && point)) {
                best = i;
                bestOverlap = std::max(overlap, 0.0);
            }
        }
        if (best == english.size()) continue;
        std::string& t = out[best];
        // Japanese runs on without blanks; a blank only between Latin letters.
        if (!t.empty() && static_cast<unsigned char>(t.back()) < 0x80 &&
            static_cast<unsigned char>(c.text.front()) < 0x80)
            t += ' ';
        t += c.text;
    }
    return out;
}

std::vector<std::string> japaneseByLines(std::string_view transcript, size_t sentences) {
    const std::string text = subtitleTextToUtf8(transcript);
    std::vector<std::string> all, tagged;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string_view l(text.data() + at, nl - at);
        at = nl + 1;
        l = trimBlanks(l);
        if (l.empty()) continue;
        // Tagged lines stay in all as well; a "jp:" line with nothing after it gives an empty
        // text.
        if (l.rfind("jp:", 0) == 0) tagged.emplace_back(trimBlanks(l.substr(3)));
        all.emplace_back(l);
    }
    std::vector<std::string>& lines = tagged.empty() ? all : tagged;
    if (lines.size() != sentences)
        throw JapaneseError(JapaneseFailure::CountMismatch,
                            "the Japanese transcript has " + std::to_string(lines.size()) +
                                " lines for " + std::to_string(sentences) + " English sentences",
                            sentences, lines.size());
    // lines is a reference, so the explicit move is what keeps the chosen vector from being
    // copied.
    return std::move(lines);
}

} // namespace svk::align
