// The history failures' English names.
#include "history/HistoryError.h"

namespace svk::history {

// Each enumerator has its own case returning a fixed English phrase, so the result is a string
// literal that outlives the call.
const char* failureName(HistoryFailure failure) {
    switch (failure) {
    case HistoryFailure::None:
        return "no failure";
    case HistoryFailure::DatabaseUnusable:
        return "the history database cannot be used";
    case HistoryFailure::NewerVersion:
        return "the history was made by a newer version";
    case HistoryFailure::NotOpened:
        return "the history could not be opened";
    case HistoryFailure::DamagedNotKeptAside:
        return "the history is damaged and could not be kept aside";
    case HistoryFailure::RecoveredFromDamage:
        return "the damaged history was kept aside and a new one started";
    case HistoryFailure::ExportNotCreated:
        return "the export file could not be created";
    case HistoryFailure::ExportNotWritten:
        return "the export file could not be written";
    case HistoryFailure::InvalidJudgement:
        return "the judgement cannot be stored";
    case HistoryFailure::WriteFailed:
        return "the history database could not be written";
    case HistoryFailure::DeleteFailed:
        return "the lesson's history could not be deleted";
    case HistoryFailure::StoreFailed:
        return "the judgement could not be stored";
    case HistoryFailure::LessonUnreadable:
        return "the lesson file could not be read";
    case HistoryFailure::ReadOnly:
        return "the history file is read-only";
    }
    // Reached only for a value outside the listed enumerators, for example an integer cast to
    // HistoryFailure.
    return "unknown failure";
}

// Builds the text from up to three parts, adding the cause and the detail only when present. For
// example, failure StoreFailed with cause WriteFailed and detail "disk I/O error" gives "the
// judgement could not be stored: the history database could not be written: disk I/O error".
std::string ErrorText::full() const {
    std::string text = failureName(failure);
    if (cause != HistoryFailure::None) text += std::string(": ") + failureName(cause);
    if (!detail.empty()) text += ": " + detail;
    return text;
}

} // namespace svk::history
