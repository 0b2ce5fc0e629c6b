// Names of the stored codes, as the CSV export writes them.
#include "history/Judgement.h"

#include <chrono>
#include <ctime>

namespace svk::history {

// Returns a string literal. A value cast from an int outside 2..6 matches no case and falls
// through to "unknown".
const char* elementKindName(ElementKind k) {
    switch (k) {
    case ElementKind::Word:
        return "word";
    case ElementKind::Collocation:
        return "collocation";
    case ElementKind::Phrase:
        return "phrase";
    case ElementKind::Clause:
        return "clause";
    case ElementKind::Sentence:
        return "sentence";
    }
    return "unknown";
}

const char* questionFormName(QuestionForm f) {
    switch (f) {
    case QuestionForm::Overlapped:
        return "overlapped";
    case QuestionForm::Normal:
        return "normal";
    case QuestionForm::Silent:
        return "silent";
    case QuestionForm::Text:
        return "text";
    case QuestionForm::Dictation:
        return "dictation";
    }
    return "unknown";
}

const char* verdictName(Verdict v) {
    switch (v) {
    case Verdict::Not:
        return "not";
    case Verdict::Ok:
        return "ok";
    case Verdict::AgainLow:
        return "again_low";
    case Verdict::AgainHigh:
        return "again_high";
    }
    return "unknown";
}

// Every value other than Reading, including an out-of-range one, is named "listening".
const char* skillName(Skill s) {
    return s == Skill::Reading ? "reading" : "listening";
}

// Checks a raw stored int before it is cast to ElementKind: exactly the enumerator codes, Word (2)
// through Sentence (6).
bool isValidElementKind(int code) {
    return code >= 2 && code <= 6;
}

std::int64_t currentTimeMs() {
    using namespace std::chrono;
    // Wall-clock time, so stamps can jump back or ahead when the clock is reset.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace svk::history

namespace svk::history {

int localUtcOffsetMinutes(std::int64_t ms) {
    // The milliseconds are truncated to whole seconds toward zero.
    const std::time_t t = std::time_t(ms / 1000);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
    std::tm utc{};
    gmtime_s(&utc, &t);
    // The offset is the difference of the two broken-down times, local and UTC, each converted
    // back through mktime, in minutes.
    return int((std::mktime(&tm) - std::mktime(&utc)) / 60);
#else
    localtime_r(&t, &tm);
    // tm_gmtoff is in seconds east of UTC: 32400 gives +540.
    return int(tm.tm_gmtoff / 60);
#endif
}

} // namespace svk::history
