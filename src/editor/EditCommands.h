// The editor's commands on the element table: move a word boundary, split
// and merge at each level, change texts and explanations. Each command is
// planned against the document and carried out at once; what it did is kept
// as an Edit, the row operations and their inverses, so it can be undone and
// redone exactly (the window wraps Edits in its QUndoStack).
#pragma once
#include "editor/EditDocument.h"

#include <optional>
#include <string>
#include <vector>

namespace svk::editor {

enum class EditKind { MoveBoundary, SplitWord, Split, Merge, Text, Comment, Realign };

// Why a command did nothing.
enum class EditRefusal {
    None,
    NoSuchElement,   // an index or a level outside the table
    NoChange,        // the command would leave the table as it is
    NoRoom,          // the boundary or the split point has no room there
    DifferentParent, // the two elements to merge lie in different enclosing elements
};

class Edit {
public:
    EditKind kind = EditKind::Text;
    int32_t level = kTypeWord;
    int32_t index = 0; // the element the command was given

    // Carries out an operation as part of this edit.
    void apply(EditDocument& doc, const RowOp& op);
    void undo(EditDocument& doc) const;
    void redo(EditDocument& doc) const;
    bool empty() const { return ops_.empty(); }

private:
    std::vector<RowOp> ops_;
    std::vector<RowOp> inverses_;
};

struct EditOutcome {
    std::optional<Edit> edit; // set when the command changed the document
    EditRefusal refusal = EditRefusal::None;
    std::string detail; // English, for the window's second line
};

// The outcome of a command that did nothing.
EditOutcome refuse(EditRefusal r, std::string detail);

// Which end of a word a boundary is.
enum class Edge { Start, End };

// The shortest word a boundary move or a split leaves.
inline constexpr double kMinWordSeconds = 0.005;

// Moves one end of a word to `seconds`. Where the word touches its neighbour
// (its end is the next word's start) both move, and with them every level's
// boundary that falls there. The time is held within the neighbours, the
// recording and the shortest word.
EditOutcome moveBoundary(EditDocument& doc, int32_t word, Edge edge, double seconds);
// The same by a step (the keyboard's 5 ms and 50 ms).
EditOutcome nudgeBoundary(EditDocument& doc, int32_t word, Edge edge, double deltaSeconds);

// Splits a word at `seconds`: the first part keeps the texts, the second
// starts empty and joins the same collocation.
EditOutcome splitWord(EditDocument& doc, int32_t word, double seconds);
// Makes word `word` the first of an element of `level` (collocation up to
// sentence): the element holding it is split there, and so is every element
// of the levels below that holds it in its middle.
EditOutcome splitAt(EditDocument& doc, int32_t level, int32_t word);
// Merges element `index` of `level` with the next one; both must lie in the
// same element of the level above. English texts are joined with a space,
// Japanese ones without.
EditOutcome merge(EditDocument& doc, int32_t level, int32_t index);

// The texts of an element as the file orders them: Ant, Eng, Jpn, EngOpt, JpnOpt.
enum class TextField { Ant = 0, Eng = 1, Jpn = 2, EngOpt = 3, JpnOpt = 4 };
EditOutcome setText(EditDocument& doc, int32_t level, int32_t index, TextField field,
                    std::string text);
// The explanation of a sentence.
EditOutcome setComment(EditDocument& doc, int32_t sentence, std::string text);

// Done and undone edits; `clean` marks the state last saved.
class EditHistory {
public:
    void push(Edit edit);
    bool canUndo() const { return done_ > 0; }
    bool canRedo() const { return done_ < edits_.size(); }
    const Edit* undo(EditDocument& doc);
    const Edit* redo(EditDocument& doc);
    void markClean() { clean_ = done_; }
    bool isClean() const { return clean_ == done_; }

private:
    std::vector<Edit> edits_;
    size_t done_ = 0;
    size_t clean_ = 0; // SIZE_MAX once the saved state can no longer be reached
};

} // namespace svk::editor
