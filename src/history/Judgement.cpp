// Names of the stored codes, as the CSV export writes them.
#include "history/Judgement.h"

#include <chrono>

namespace svk::history {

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

bool isValidElementKind(int code) {
    return code >= 2 && code <= 6;
}

std::int64_t currentTimeMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace svk::history
