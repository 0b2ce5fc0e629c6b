// Lesson scripts made from plain transcripts, and the ready-made drills a
// lesson from a recording gets when its script has no clusters.
//
// Rules (also in the README):
// - Sentences end where subtitles' do (svk::align::endsSentence): at ".",
//   "!" or "?" followed by a blank or the end of the text (closing quotes and
//   brackets may come between), except after a common abbreviation ("Dr.",
//   "Mr.", "e.g."), a single-letter initial or "...".
//   A blank line starts a new paragraph; other line breaks are blanks.
// - Clauses end after a word followed by ",", ";", ":" or a dash, when the
//   clause has at least three words and at least two words follow.
// - Phrases: inside a clause, a new phrase starts before a preposition,
//   conjunction or relative word ("in", "of", "to", "and", "because",
//   "which", ...) when the phrase so far has at least two words and at least
//   two words of the clause follow. Every word is a collocation of its own.
#pragma once
#include "builder/DrillClusters.h"
#include "builder/LessonScript.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace svk::build {

// The largest plain transcript read: 1 MiB, some six times what three hours
// of speech say; a larger file is refused before it is parsed.
inline constexpr uint64_t kMaxTranscriptBytes = 1u << 20;

// Sentences of the transcript, grouped in paragraphs, as written (ASCII
// folded: typographic quotes and dashes become ASCII).
std::vector<std::vector<std::string>> splitTranscript(std::string_view text);

// The sentence with clause ("/") and phrase ("|") marks.
std::string markSentence(const std::string& sentence);

// Why a plain transcript cannot become a script.
class TranscriptError : public ScriptError {
public:
    enum class Kind { Empty, NotEnglish };
    TranscriptError(Kind kind, const std::string& what) : ScriptError(1, what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A lesson script: title, recording and the marked sentences, each with its
// Japanese text (a "jp:" line) where japanese[i] is given and not blank (the
// drills are added after alignment, over the sentences kept). Throws
// TranscriptError for an empty transcript or one that is not English text.
std::string scriptFromTranscript(std::string_view transcript, const std::string& title,
                                 const std::string& recording,
                                 const std::vector<std::string>& japanese = {});

// The same from sentences already told apart (subtitles), made with
// transcriptSentence; japanese runs over all sentences in order.
std::string scriptFromSentences(const std::vector<std::vector<std::string>>& paragraphs,
                                const std::vector<std::string>& japanese, const std::string& title,
                                const std::string& recording);

// A sentence's text as the transcript reader writes it (ASCII folded, the
// script's marks made harmless, blanks collapsed, punctuation before its
// first word dropped); empty when it holds no word.
std::string transcriptSentence(std::string_view text);

// Throws TranscriptError when the text is empty or not English text (more
// than a fifth as many characters outside the English alphabet as letters
// in it); `what` names it in the message ("the transcript").
void checkEnglishText(std::string_view text, const char* what);

} // namespace svk::build
