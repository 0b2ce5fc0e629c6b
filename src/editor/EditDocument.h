// The lesson being edited: the element table of a lesson, the length of its
// recording, and for every row the numbers of the rows of the opened lesson it
// came from. Every change goes through three row operations (set, insert,
// remove), each of which has an exact inverse, so commands built from them
// undo and redo exactly. After each operation the derived fields of the table
// (enclosing numbers, deep ranges, times of the levels above the words) are
// computed again.
#pragma once
#include "model/LessonModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace svk::editor {

// The levels the editor changes; paragraphs and chapters only follow.
constexpr int32_t kEditLevels[] = {kTypeWord, kTypeCollocation, kTypePhrase, kTypeClause,
                                   kTypeSentence};

// Rows of the opened lesson a row holds (one for an untouched or split row,
// several for a merged one), in order.
using Origin = std::vector<int32_t>;

// One row operation.
struct RowOp {
    enum class Kind { Set, Insert, Remove };
    Kind kind = Kind::Set;
    int32_t level = kTypeWord;
    int32_t index = 0;
    Element row;   // Set, Insert: the row after
    Origin origin; // Set, Insert: its origin
};

class EditDocument {
public:
    EditDocument() = default;
    // Takes the table (and the lessons) of a read lesson; `seconds` is the
    // length of its recording. Every row starts as its own origin.
    EditDocument(TDorBase model, double seconds);

    const TDorBase& model() const { return model_; }
    const ElementRows& rows(int32_t level) const { return model_.elements(level); }
    int32_t count(int32_t level) const { return model_.count(level); }
    double seconds() const { return seconds_; }
    const Origin& origin(int32_t level, int32_t index) const {
        return origins_[level][static_cast<size_t>(index)];
    }

    // Carries out `op` and returns its inverse.
    RowOp apply(const RowOp& op);

    // The element of `level` holding word `word` (from the derived numbers).
    int32_t enclosing(int32_t level, int32_t word) const;
    // The first and last word of an element.
    int32_t firstWord(int32_t level, int32_t index) const;
    int32_t lastWord(int32_t level, int32_t index) const;

    // What is wrong with the table, or empty: words ordered, not overlapping,
    // each with a positive length inside the recording; each level from the
    // collocations up to the chapters covers the level below it exactly once,
    // in order, every element holding at least one.
    std::string invariantFault() const;

private:
    void recompute();

    TDorBase model_;
    double seconds_ = 0.0;
    std::array<std::vector<Origin>, kLevelSlots> origins_;
};

} // namespace svk::editor
