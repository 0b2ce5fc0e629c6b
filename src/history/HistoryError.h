// The error of the history module: what went wrong as a named failure, and
// the technical detail under it in English. The learner's wording of each
// failure lives with the windows that show it (mainwindow/HistoryErrorText.h).
#pragma once

#include <stdexcept>
#include <string>

namespace svk::history {

enum class HistoryFailure {
    None,
    DatabaseUnusable,    // the database could not be read or written
    NewerVersion,        // made by a newer program
    NotOpened,           // the history file could not be opened; judgements are not kept this run
    DamagedNotKeptAside, // damaged, and could not be kept under another name; not opened
    RecoveredFromDamage, // damaged, kept aside under `path`; a new history was started
    ExportNotCreated,    // the export file could not be made
    ExportNotWritten,    // the export file could not be written or put in place
    InvalidJudgement,    // a judgement that cannot be stored
    WriteFailed,         // a write to the database failed
    DeleteFailed,        // a lesson's history could not be deleted
    StoreFailed,         // a judgement could not be stored
    LessonUnreadable,    // the lesson file could not be read, so nothing links to it
    ReadOnly,            // the history file cannot be written; judgements wait in memory
};

// The failure's name in English, for logs and test messages.
const char* failureName(HistoryFailure failure);

struct ErrorText {
    HistoryFailure failure = HistoryFailure::None;
    // The failure underneath (a failed store's database error), told after
    // `failure` and before the detail; None when there is none.
    HistoryFailure cause = HistoryFailure::None;
    std::string detail; // the technical cause (paths, SQLite's message)
    std::string path;   // the file the learner is told about (where a damaged file was kept)

    bool empty() const { return failure == HistoryFailure::None && detail.empty(); }
    // "<failure name>: <detail>", in English, for logs.
    std::string full() const;
};

class HistoryError : public std::runtime_error {
public:
    explicit HistoryError(ErrorText text)
        : std::runtime_error(text.full()), text_(std::move(text)) {}
    const ErrorText& text() const { return text_; }

private:
    ErrorText text_;
};

} // namespace svk::history
