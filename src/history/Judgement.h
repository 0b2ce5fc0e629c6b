// What one judgement of the learner records, and the codes it is stored with.
#pragma once

#include <cstdint>
#include <string>

#include "history/Fsrs.h"

namespace svk::history {

// Element kinds, with the lesson file's element type codes.
enum class ElementKind : int { Word = 2, Collocation = 3, Phrase = 4, Clause = 5, Sentence = 6 };

// How the question was asked.
enum class QuestionForm : int { Overlapped = 0, Normal = 1, Silent = 2, Text = 3 };

// The learner's verdict: OK or Not, or at Yes/No lessons the "Again" buttons
// with their low and high level.
enum class Verdict : int { Not = 0, Ok = 1, AgainLow = 2, AgainHigh = 3 };

// OK counts as remembered (Good); every other verdict as forgotten (Again).
inline Rating ratingOf(Verdict v) {
    return v == Verdict::Ok ? Rating::Good : Rating::Again;
}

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
};

// An element of one lesson file: the key of its review state.
struct ElementKey {
    std::string lessonId;
    ElementKind kind = ElementKind::Sentence;
    int elementNo = 0;
};

// The time stamp of a judgement made now.
std::int64_t currentTimeMs();

const char* elementKindName(ElementKind k);   // "word", "collocation", ...
const char* questionFormName(QuestionForm f); // "overlapped", "normal", "silent", "text"
const char* verdictName(Verdict v);           // "ok", "not", "again_low", "again_high"
bool isValidElementKind(int code);

} // namespace svk::history
