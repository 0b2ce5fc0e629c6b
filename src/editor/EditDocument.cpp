// The row operations and the invariants of the edited table.
#include "editor/EditDocument.h"

#include <cmath>
#include <utility>

namespace svk::editor {

namespace {
// A word may end this far past the recording's end: the aligner's times are
// rounded to the millisecond.
constexpr double kEndSlack = 0.0005;

// Builds a fault message from the level's name, the row number and the text, as in "<name> 3:
// holds nothing"; names is indexed by the level number itself, so its first two slots are empty
// strings.
std::string at(const char* what, int32_t level, int32_t index) {
    static const char* const names[] = {"",       "",         "word",      "collocation", "phrase",
                                        "clause", "sentence", "paragraph", "chapter"};
    return std::string(names[level]) + " " + std::to_string(index) + ": " + what;
}
} // namespace

EditDocument::EditDocument(TDorBase model, double seconds)
    : model_(std::move(model)), seconds_(seconds) {
    // Every row of every level starts as its own origin, so row 4 holds {4}; merges and splits
    // change these lists later through RowOp.origin.
    for (int32_t l = kLowestLevel; l <= kHighestLevel; ++l) {
        auto& o = origins_[l];
        o.resize(model_.elements(l).size());
        for (size_t i = 0; i < o.size(); ++i)
            o[i] = {static_cast<int32_t>(i)};
    }
    recompute();
}

// The constructor and every apply end here, so the derived fields never lag behind a row
// operation.
void EditDocument::recompute() {
    model_.calExtraTree();
}

// The inverse is built from what the operation displaces: Set keeps the old row and origin, Insert
// is undone by a Remove at the same index, and Remove by an Insert of the row and origin it took
// out. Rows and origins always change together, so the two lists keep the same length.
RowOp EditDocument::apply(const RowOp& op) {
    ElementRows& rows = model_.elements(op.level);
    std::vector<Origin>& origins = origins_[op.level];
    const auto i = static_cast<size_t>(op.index);
    // The stored ranges of the level above point into this one: a row added
    // after row p - 1 joins p - 1's parent and moves every later row up one;
    // a removed row leaves its parent one shorter.
    auto shiftParents = [&](int32_t from, int32_t by) {
        // The highest level has nothing above it to adjust.
        if (op.level >= kHighestLevel) return;
        for (Element& p : model_.elements(op.level + 1)) {
            int32_t& lo = p.lo[op.level];
            int32_t& hi = p.hi[op.level];
            // Rows of the level above that already hold nothing are left as they are.
            if (hi < lo) continue;
            // Inserting at 3 calls this with from 2: a parent [0,2] becomes [0,3] and takes the
            // new row, and a parent [3,5] becomes [4,6]; removing row 3 turns a parent [3,3] into
            // [3,2], which holds nothing.
            if (lo > from) lo += by;
            if (hi >= from) hi += by;
        }
    };
    RowOp inverse;
    inverse.level = op.level;
    inverse.index = op.index;
    switch (op.kind) {
    case RowOp::Kind::Set:
        inverse.kind = RowOp::Kind::Set;
        inverse.row = std::exchange(rows[i], op.row);
        inverse.origin = std::exchange(origins[i], op.origin);
        break;
    case RowOp::Kind::Insert:
        inverse.kind = RowOp::Kind::Remove;
        rows.insert(rows.begin() + op.index, op.row);
        origins.insert(origins.begin() + op.index, op.origin);
        shiftParents(op.index - 1, +1);
        break;
    case RowOp::Kind::Remove:
        inverse.kind = RowOp::Kind::Insert;
        // Taken out before the erase, which would destroy them.
        inverse.row = std::move(rows[i]);
        inverse.origin = std::move(origins[i]);
        rows.erase(rows.begin() + op.index);
        origins.erase(origins.begin() + op.index);
        shiftParents(op.index, -1);
        break;
    }
    recompute();
    return inverse;
}

// Reads the derived up numbers, which are current only because apply recomputes after every
// operation.
int32_t EditDocument::enclosing(int32_t level, int32_t word) const {
    if (level == kTypeWord) return word;
    return rows(kTypeWord)[static_cast<size_t>(word)].up[level];
}

int32_t EditDocument::firstWord(int32_t level, int32_t index) const {
    if (level == kTypeWord) return index;
    return rows(level)[static_cast<size_t>(index)].lo[kTypeWord];
}

int32_t EditDocument::lastWord(int32_t level, int32_t index) const {
    if (level == kTypeWord) return index;
    return rows(level)[static_cast<size_t>(index)].hi[kTypeWord];
}

std::string EditDocument::invariantFault() const {
    const ElementRows& words = rows(kTypeWord);
    for (size_t i = 0; i < words.size(); ++i) {
        const Element& w = words[i];
        const auto n = static_cast<int32_t>(i);
        // The negated comparison also refuses a word of zero length.
        if (!std::isfinite(w.St) || !std::isfinite(w.Ed) || !(w.St < w.Ed))
            return at("does not end after it starts", kTypeWord, n);
        if (w.St < 0 || w.Ed > seconds_ + kEndSlack)
            return at("lies outside the recording", kTypeWord, n);
        // Touching words are allowed; only an overlap is a fault.
        if (i > 0 && w.St < words[i - 1].Ed)
            return at("starts before the word before it ends", kTypeWord, n);
    }
    for (int32_t l = kTypeCollocation; l <= kHighestLevel; ++l) {
        int32_t next = 0;
        const ElementRows& r = rows(l);
        for (size_t i = 0; i < r.size(); ++i) {
            // Each level is checked only against the ranges it stores for the level directly
            // below: collocations over 5 words as [0,1], [2,2], [3,4] move next from 0 to 2, 3 and
            // 5, which equals the word count.
            const int32_t lo = r[i].lo[l - 1], hi = r[i].hi[l - 1];
            if (lo != next) return at("does not follow the element before it", l, int32_t(i));
            if (hi < lo) return at("holds nothing", l, int32_t(i));
            next = hi + 1;
        }
        if (next != count(l - 1))
            return at("is not the last: elements below are left over", l, int32_t(r.size()) - 1);
    }
    return {};
}

} // namespace svk::editor
