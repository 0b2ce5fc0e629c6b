// The Japanese meaning of each English sentence, from a Japanese subtitle
// file or track (by time) or a Japanese transcript (by order). Where there
// is no Japanese the text is empty: English is never copied in its place.
#pragma once
#include "align/Subtitles.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace svk::align {

enum class JapaneseFailure {
    CountMismatch, // the transcript's lines are not one per English sentence
};

class JapaneseError : public std::runtime_error {
public:
    JapaneseError(JapaneseFailure code, const std::string& what, size_t expected, size_t given)
        : std::runtime_error(what), code_(code), expected_(expected), given_(given) {}
    JapaneseFailure code() const { return code_; }
    size_t expected() const { return expected_; }
    size_t given() const { return given_; }

private:
    JapaneseFailure code_;
    size_t expected_, given_;
};

// By time overlap. Each Japanese cue (cleaned like the English; one with
// nothing said drops out) goes to the English sentence it overlaps longest
// (the earlier one on a tie), so a cue spanning two sentences belongs to
// one of them, never both; a cue of no length goes to the sentence its time
// falls in; a cue that overlaps no sentence is left out. A sentence's text
// is its cues' texts in order of time; a sentence no cue reaches gets "".
std::vector<std::string> japaneseByTime(const std::vector<TimedSentence>& english,
                                        const std::vector<Cue>& japanese);

// By order, from a transcript's text (any encoding subtitle files come in):
// when any line starts with "jp:" those lines are the Japanese texts (other
// lines ignored), else every line that is not blank. There must be one per
// English sentence; throws JapaneseError (CountMismatch) otherwise.
std::vector<std::string> japaneseByLines(std::string_view transcript, size_t sentences);

} // namespace svk::align
