// The lesson read ahead on a worker (see LessonReadAhead.h).
#include "audio/LessonReadAhead.h"

namespace svk {

namespace {
// The state a load starts from when nothing has been loaded yet.
const TDorBase& freshModel() {
    static const TDorBase model;
    return model;
}
} // namespace

LessonReadAhead::LessonReadAhead(std::string path)
    : path_(std::move(path)), future_(promise_.get_future()) {}

void LessonReadAhead::read() {
    Outcome outcome;
    try {
        LessonFile file = LessonFile::open(path_);
        outcome.lesson = readLessonFile(file, freshModel(), tWAVEFORMATEX{});
    } catch (...) {
        outcome.error = std::current_exception();
    }
    promise_.set_value(std::move(outcome));
}

std::optional<ReadLessonResult> LessonReadAhead::take(const std::string& path,
                                                      const TDorBase& current,
                                                      const tWAVEFORMATEX& currentFormat) {
    if (!future_.valid() || path.empty() || path != path_ || !(currentFormat == tWAVEFORMATEX{}) ||
        !current.keepsSameAs(freshModel()))
        return std::nullopt;
    Outcome outcome = future_.get(); // valid() is false from here on
    if (outcome.error) std::rethrow_exception(outcome.error);
    return std::move(outcome.lesson);
}

} // namespace svk
