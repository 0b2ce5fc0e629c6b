// Planning the commands as row operations.
#include "editor/EditCommands.h"

#include "model/ElementFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace svk::editor {

namespace {
// Two word times this close are one boundary (the builder writes the same
// number for a word's end and the next word's start).
constexpr double kSameTime = 1e-9;

// The refusal keeps its default, which marks the outcome as an accepted edit.
EditOutcome done(Edit e) {
    EditOutcome o;
    o.edit = std::move(e);
    return o;
}

bool isEditLevel(int32_t level) {
    return std::find(std::begin(kEditLevels), std::end(kEditLevels), level) !=
           std::end(kEditLevels);
}

// The index is checked against the level's row count only after the level is known to be editable.
bool validIndex(const EditDocument& doc, int32_t level, int32_t index) {
    return isEditLevel(level) && index >= 0 && index < doc.count(level);
}

RowOp setOp(int32_t level, int32_t index, Element row, Origin origin) {
    return RowOp{RowOp::Kind::Set, level, index, std::move(row), std::move(origin)};
}

// An empty side adds no separator: joined("", "b", " ") is "b", joined("a", "b", " ") is "a b".
std::string joined(const std::string& a, const std::string& b, const char* between) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + between + b;
}
} // namespace

EditOutcome refuse(EditRefusal r, std::string detail) {
    EditOutcome o;
    o.refusal = r;
    o.detail = std::move(detail);
    return o;
}

// doc.apply returns the op that reverses this one; both lists are kept in step, so every change of
// an edit must go through here for undo and redo to work.
void Edit::apply(EditDocument& doc, const RowOp& op) {
    inverses_.push_back(doc.apply(op));
    ops_.push_back(op);
}

// Inverses run newest first: a split's inserted row is removed before the first row gets its old
// value back.
void Edit::undo(EditDocument& doc) const {
    for (auto it = inverses_.rbegin(); it != inverses_.rend(); ++it)
        doc.apply(*it);
}

// Redo replays the ops in their first order.
void Edit::redo(EditDocument& doc) const {
    for (const RowOp& op : ops_)
        doc.apply(op);
}

EditOutcome moveBoundary(EditDocument& doc, int32_t word, Edge edge, double seconds) {
    if (!validIndex(doc, kTypeWord, word))
        return refuse(EditRefusal::NoSuchElement, "no word " + std::to_string(word));
    // NaN or infinity is refused before clamping, which could not give a usable time.
    if (!std::isfinite(seconds)) return refuse(EditRefusal::NoRoom, "the time is not a number");
    const ElementRows& words = doc.rows(kTypeWord);
    const Element& w = words[size_t(word)];
    const bool end = edge == Edge::End;
    const int32_t other = end ? word + 1 : word - 1;
    const Element* n = other >= 0 && other < doc.count(kTypeWord) ? &words[size_t(other)] : nullptr;
    const bool touching = n && std::abs(end ? n->St - w.Ed : w.St - n->Ed) < kSameTime;
    double lo, hi;
    if (end) {
        lo = w.St + kMinWordSeconds;
        hi = touching ? n->Ed - kMinWordSeconds : (n ? n->St : doc.seconds());
    } else {
        lo = touching ? n->St + kMinWordSeconds : (n ? n->Ed : 0.0);
        hi = w.Ed - kMinWordSeconds;
    }
    if (hi < lo)
        return refuse(EditRefusal::NoRoom, "word " + std::to_string(word) + " has no room to move");
    const double t = std::clamp(seconds, lo, hi);
    const double now = end ? w.Ed : w.St;
    // Refused rather than pushing an edit that changes nothing.
    if (t == now) return refuse(EditRefusal::NoChange, "the boundary is already there");

    Edit e;
    e.kind = EditKind::MoveBoundary;
    e.level = kTypeWord;
    e.index = word;
    Element moved = w;
    (end ? moved.Ed : moved.St) = t;
    e.apply(doc, setOp(kTypeWord, word, moved, doc.origin(kTypeWord, word)));
    // Both rows change in one Edit, so one undo restores both words.
    if (touching) {
        Element neighbour = *n;
        (end ? neighbour.St : neighbour.Ed) = t;
        e.apply(doc, setOp(kTypeWord, other, neighbour, doc.origin(kTypeWord, other)));
    }
    return done(std::move(e));
}

// The delta is added to the current edge; the limits and clamping are moveBoundary's.
EditOutcome nudgeBoundary(EditDocument& doc, int32_t word, Edge edge, double deltaSeconds) {
    if (!validIndex(doc, kTypeWord, word))
        return refuse(EditRefusal::NoSuchElement, "no word " + std::to_string(word));
    const Element& w = doc.rows(kTypeWord)[size_t(word)];
    return moveBoundary(doc, word, edge, (edge == Edge::End ? w.Ed : w.St) + deltaSeconds);
}

EditOutcome splitWord(EditDocument& doc, int32_t word, double seconds) {
    if (!validIndex(doc, kTypeWord, word))
        return refuse(EditRefusal::NoSuchElement, "no word " + std::to_string(word));
    const Element w = doc.rows(kTypeWord)[size_t(word)];
    // Written negated so that NaN, which fails both comparisons, is refused too.
    if (!(seconds >= w.St + kMinWordSeconds && seconds <= w.Ed - kMinWordSeconds))
        return refuse(EditRefusal::NoRoom, "the split point lies outside word " +
                                               std::to_string(word) + " or too near its ends");
    Edit e;
    e.kind = EditKind::SplitWord;
    e.level = kTypeWord;
    e.index = word;
    Element first = w, second = w;
    first.Ed = seconds;
    second.St = seconds;
    // The new second half starts with no texts; the first half keeps them, and both keep the
    // word's origin.
    for (std::string* t : format::textsOf(second))
        t->clear();
    const Origin origin = doc.origin(kTypeWord, word);
    e.apply(doc, setOp(kTypeWord, word, first, origin));
    e.apply(doc, RowOp{RowOp::Kind::Insert, kTypeWord, word + 1, second, origin});
    return done(std::move(e));
}

EditOutcome splitAt(EditDocument& doc, int32_t level, int32_t word) {
    // Only levels above the word level can be split here.
    if (!isEditLevel(level) || level == kTypeWord || !validIndex(doc, kTypeWord, word))
        return refuse(EditRefusal::NoSuchElement,
                      "no word " + std::to_string(word) + " or no level " + std::to_string(level));
    if (doc.firstWord(level, doc.enclosing(level, word)) == word)
        return refuse(EditRefusal::NoChange,
                      "word " + std::to_string(word) + " already begins an element there");
    Edit e;
    e.kind = EditKind::Split;
    e.level = level;
    e.index = doc.enclosing(level, word);
    // Lower levels go first, so when level l is split, enclosing(l - 1, word) already gives the
    // lower element that begins at the word. The upper element keeps its lower elements up to k -
    // 1, and the new one takes k onward.
    for (int32_t l = kTypeCollocation; l <= level; ++l) {
        const int32_t x = doc.enclosing(l, word);
        if (doc.firstWord(l, x) == word) continue;
        // The element below that now begins at the word is the first of the second part.
        const int32_t k = doc.enclosing(l - 1, word);
        Element first = doc.rows(l)[size_t(x)], second = first;
        first.hi[l - 1] = k - 1;
        second.lo[l - 1] = k;
        for (std::string* t : format::textsOf(second))
            t->clear();
        second.Cmt.clear();
        const Origin origin = doc.origin(l, x);
        e.apply(doc, setOp(l, x, first, origin));
        e.apply(doc, RowOp{RowOp::Kind::Insert, l, x + 1, second, origin});
    }
    return done(std::move(e));
}

EditOutcome merge(EditDocument& doc, int32_t level, int32_t index) {
    if (!validIndex(doc, level, index) || !validIndex(doc, level, index + 1))
        return refuse(EditRefusal::NoSuchElement,
                      "no element " + std::to_string(index) + " with one after it");
    const Element& a = doc.rows(level)[size_t(index)];
    const Element& b = doc.rows(level)[size_t(index) + 1];
    // up[level + 1] is the enclosing element one level above; both must share it.
    if (a.up[level + 1] != b.up[level + 1])
        return refuse(EditRefusal::DifferentParent,
                      "the two elements lie in different elements of the level above");
    Element m = a;
    // A word merge takes b's end time; a higher element takes b's last index in the level below.
    if (level == kTypeWord)
        m.Ed = b.Ed;
    else
        m.hi[level - 1] = b.hi[level - 1];
    m.Ant = joined(a.Ant, b.Ant, " ");
    m.Eng = joined(a.Eng, b.Eng, " ");
    m.EngOpt = joined(a.EngOpt, b.EngOpt, " ");
    // Japanese is joined with no separator, English with a space: "the" and "cat" give "the cat".
    m.Jpn = joined(a.Jpn, b.Jpn, "");
    m.JpnOpt = joined(a.JpnOpt, b.JpnOpt, "");
    // Only sentences keep comments; identical comments stay once instead of being doubled.
    if (level == kTypeSentence && !(a.Cmt == b.Cmt)) m.Cmt = joined(a.Cmt, b.Cmt, "\r\n");
    Origin origin = doc.origin(level, index);
    const Origin& more = doc.origin(level, index + 1);
    // The merged row's origin is the sorted union of both rows' origins, without duplicates.
    origin.insert(origin.end(), more.begin(), more.end());
    std::sort(origin.begin(), origin.end());
    origin.erase(std::unique(origin.begin(), origin.end()), origin.end());

    Edit e;
    e.kind = EditKind::Merge;
    e.level = level;
    e.index = index;
    e.apply(doc, setOp(level, index, std::move(m), std::move(origin)));
    // The row is set first, then the second one removed; undo reverses this order.
    e.apply(doc, RowOp{RowOp::Kind::Remove, level, index + 1, {}, {}});
    return done(std::move(e));
}

EditOutcome setText(EditDocument& doc, int32_t level, int32_t index, TextField field,
                    std::string text) {
    if (!validIndex(doc, level, index))
        return refuse(EditRefusal::NoSuchElement, "no element " + std::to_string(index));
    const int f = static_cast<int>(field);
    // The field must be among the texts the level's record keeps.
    if (f < 0 || f >= format::levelRecord(level).texts)
        return refuse(EditRefusal::NoSuchElement, "this level keeps no such text");
    Element row = doc.rows(level)[size_t(index)];
    std::string& slot = *format::textsOf(row)[size_t(f)];
    // Refused rather than pushing an edit that changes nothing.
    if (slot == text) return refuse(EditRefusal::NoChange, "the text is unchanged");
    slot = std::move(text);
    Edit e;
    e.kind = EditKind::Text;
    e.level = level;
    e.index = index;
    e.apply(doc, setOp(level, index, std::move(row), doc.origin(level, index)));
    return done(std::move(e));
}

EditOutcome setComment(EditDocument& doc, int32_t sentence, std::string text) {
    if (!validIndex(doc, kTypeSentence, sentence))
        return refuse(EditRefusal::NoSuchElement, "no sentence " + std::to_string(sentence));
    Element row = doc.rows(kTypeSentence)[size_t(sentence)];
    // Refused rather than pushing an edit that changes nothing.
    if (row.Cmt == text) return refuse(EditRefusal::NoChange, "the explanation is unchanged");
    row.Cmt = SharedText(std::move(text));
    Edit e;
    e.kind = EditKind::Comment;
    e.level = kTypeSentence;
    e.index = sentence;
    e.apply(doc,
            setOp(kTypeSentence, sentence, std::move(row), doc.origin(kTypeSentence, sentence)));
    return done(std::move(e));
}

void EditHistory::push(Edit edit) {
    // A new edit drops every undone edit past done_, so redo can no longer reach them.
    edits_.resize(done_);
    // A clean mark that pointed into the dropped part is set to SIZE_MAX, so no position in the
    // history matches it.
    if (clean_ > done_) clean_ = SIZE_MAX;
    edits_.push_back(std::move(edit));
    ++done_;
}

const Edit* EditHistory::undo(EditDocument& doc) {
    if (!canUndo()) return nullptr;
    // done_ is lowered first, since it counts the edits applied; the edit is returned to the
    // caller, and nullptr means nothing to undo.
    const Edit& e = edits_[--done_];
    e.undo(doc);
    return &e;
}

const Edit* EditHistory::redo(EditDocument& doc) {
    if (!canRedo()) return nullptr;
    // done_ indexes the next edit to redo, then moves past it.
    const Edit& e = edits_[done_++];
    e.redo(doc);
    return &e;
}

} // namespace svk::editor
