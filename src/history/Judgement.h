// What one judgement of the learner records, and the codes it is stored with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "history/Fsrs.h"

namespace svk::history {

// Element kinds, with the lesson file's element type codes.
enum class ElementKind : int { Word = 2, Collocation = 3, Phrase = 4, Clause = 5, Sentence = 6 };

// How the question was asked.
// Dictation plays the sound and the learner types what they heard.
enum class QuestionForm : int { Overlapped = 0, Normal = 1, Silent = 2, Text = 3, Dictation = 4 };

// The learner's verdict: OK or Not, or at Yes/No lessons the "Again" buttons
// with their low and high level.
enum class Verdict : int { Not = 0, Ok = 1, AgainLow = 2, AgainHigh = 3 };

// What a verdict tells the scheduler. OK is remembered (Good); Not and
// Again(L) are forgotten (Again, a lapse). Again(H) asks for the element again
// at the harder level: the learner managed it at this level, so it is
// remembered, but with effort (Hard): a shorter interval than OK, no lapse.
inline Rating ratingOf(Verdict v) {
    switch (v) {
    case Verdict::Ok:
        return Rating::Good;
    case Verdict::AgainHigh:
        return Rating::Hard;
    case Verdict::Not:
    case Verdict::AgainLow:
        break;
    }
    return Rating::Again;
}

// The two memories of an element: heard (a sound is asked) and read (a text
// is asked). Each has its own review state.
enum class Skill : int { Listening = 0, Reading = 1 };

inline Skill skillOf(QuestionForm f) {
    return f == QuestionForm::Text ? Skill::Reading : Skill::Listening;
}

// What the history marks on a stored judgement (bits of its flags column).
// A flagged judgement is kept and shown; only the first verdict of a memory
// on a day reaches the scheduler.
enum JudgementFlag : int {
    kFlagRepeat = 1,     // not the memory's first verdict of the day
    kFlagClockBack = 2,  // stamped earlier than the memory's previous judgement
    kFlagClockAhead = 4, // stamped more than a day after a judgement logged later
};

// What a dictation adds to its judgement.
struct DictationCounts {
    int missedWords = 0; // words of the sentence not heard (left out or typed wrong)
    int extraWords = 0;  // typed words the sentence does not have
    int replays = 0;     // times the learner played the sound again before checking
    bool operator==(const DictationCounts&) const = default;
};

struct Judgement {
    std::string lessonId; // content hash of the lesson file (contentHashOfFile)
    ElementKind elementKind = ElementKind::Sentence;
    int elementNo = 0;
    int lessonNo = 0;  // lesson of the drill the element was asked in
    int clusterNo = 0; // its lesson cluster
    QuestionForm form = QuestionForm::Overlapped;
    double overlapPercent = 0; // the overlap of an overlapped question
    char level = 'M';          // level letter 'L', 'M' or 'H'
    Verdict verdict = Verdict::Ok;
    std::int64_t judgedAtMs = 0; // ms since the epoch, UTC
    int utcOffsetMinutes = 0;    // the learner's offset from UTC at that time (+540 in Japan)
    int flags = 0;               // JudgementFlag bits, as the history set them (read only)
    std::optional<DictationCounts> dictation; // only for QuestionForm::Dictation
};

// An element of one lesson file: the key of its review state.
struct ElementKey {
    std::string lessonId;
    ElementKind kind = ElementKind::Sentence;
    int elementNo = 0;
};

// One memory of an element: the key of a review state.
struct MemoryKey {
    ElementKey element;
    Skill skill = Skill::Listening;
};

// The time stamp of a judgement made now.
std::int64_t currentTimeMs();
// This machine's offset from UTC, in minutes, at the time `ms`.
int localUtcOffsetMinutes(std::int64_t ms);

const char* elementKindName(ElementKind k);   // "word", "collocation", ...
// "overlapped", "normal", "silent", "text", "dictation"
const char* questionFormName(QuestionForm f);
const char* verdictName(Verdict v);           // "ok", "not", "again_low", "again_high"
const char* skillName(Skill s);               // "listening", "reading"
bool isValidElementKind(int code);

} // namespace svk::history
