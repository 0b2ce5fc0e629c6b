// Planning a re-aligned sentence as row operations.
#include "editor/Realign.h"

#include "model/ElementFormat.h"

#include <algorithm>
#include <cmath>

namespace svk::editor {

namespace {
// The result is used as the template for rebuilt rows: every text returned by format::textsOf and
// the comment are cleared, and all other fields come from the span's first old row.
Element withoutTexts(Element e) {
    for (std::string* t : format::textsOf(e))
        t->clear();
    e.Cmt.clear();
    return e;
}

// Words [from, to) joined by single spaces; an empty range gives an empty string.
std::string joinedEnglish(const std::vector<RealignWord>& words, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; ++i)
        s += (s.empty() ? "" : " ") + words[i].eng;
    return s;
}

// Where each group of a level begins: word indices, the first always 0.
std::vector<size_t> groupStarts(const std::vector<RealignWord>& words, bool clauses) {
    // For phrases, a clause start or a phrase start begins a group; for clauses, only clause
    // starts do. Marks on word 0 add nothing. With 6 words, a phrase mark at 2 and a clause mark
    // at 4, phrases start at {0, 2, 4} and clauses at {0, 4}.
    std::vector<size_t> starts{0};
    for (size_t i = 1; i < words.size(); ++i)
        if (words[i].clauseStart || (!clauses && words[i].phraseStart)) starts.push_back(i);
    return starts;
}
} // namespace

EditOutcome applyRealign(EditDocument& doc, int32_t sentence,
                         const std::vector<RealignWord>& proposal) {
    if (sentence < 0 || sentence >= doc.count(kTypeSentence))
        return refuse(EditRefusal::NoSuchElement, "no sentence " + std::to_string(sentence));
    if (proposal.empty()) return refuse(EditRefusal::NoChange, "the proposal holds no word");
    const int32_t w0 = doc.firstWord(kTypeSentence, sentence);
    const int32_t w1 = doc.lastWord(kTypeSentence, sentence);
    const ElementRows& oldWords = doc.rows(kTypeWord);
    // The room is bounded by the previous word's end and the next word's start, or by 0 and the
    // recording's length at the document's edges.
    const double lo = w0 > 0 ? oldWords[size_t(w0) - 1].Ed : 0.0;
    const double hi = w1 + 1 < doc.count(kTypeWord) ? oldWords[size_t(w1) + 1].St : doc.seconds();

    std::vector<RealignWord> words = proposal;
    // Only the outer times are pulled in. Inner times are checked below, never moved, so a clamp
    // that leaves the first or last word too short is refused.
    words.front().start = std::max(words.front().start, lo);
    words.back().end = std::min(words.back().end, hi);
    for (size_t i = 0; i < words.size(); ++i) {
        const RealignWord& w = words[i];
        // The 1e-12 tolerance lets a word of exactly the minimum length pass despite rounding.
        // Words may touch but not overlap.
        if (!std::isfinite(w.start) || !std::isfinite(w.end) ||
            w.end - w.start < kMinWordSeconds - 1e-12 || (i > 0 && w.start < words[i - 1].end))
            return refuse(EditRefusal::NoRoom,
                          "word " + std::to_string(i) + " of the proposal has no room there");
    }

    Edit e;
    e.kind = EditKind::Realign;
    e.level = kTypeSentence;
    e.index = sentence;
    const auto oldCount = w1 - w0 + 1;
    if (oldCount == int32_t(words.size())) {
        for (int32_t i = 0; i < oldCount; ++i) {
            Element row = oldWords[size_t(w0 + i)];
            const RealignWord& w = words[size_t(i)];
            // Unchanged rows add no operation, and changed ones keep their own origin.
            if (row.St == w.start && row.Ed == w.end && row.Eng == w.eng) continue;
            row.St = w.start;
            row.Ed = w.end;
            row.Eng = w.eng;
            e.apply(doc, RowOp{RowOp::Kind::Set, kTypeWord, w0 + i, std::move(row),
                               doc.origin(kTypeWord, w0 + i)});
        }
        // Every word already matched, so no operation was applied.
        if (e.empty()) return refuse(EditRefusal::NoChange, "the sentence is aligned so already");
        EditOutcome o;
        o.edit = std::move(e);
        return o;
    }

    // The sentence's inner elements made anew, from the words up: each
    // level gets its new number of rows, added or taken after its first row,
    // which keeps the ranges of the level above right outside the sentence;
    // then every row of the sentence is set. Before a level changes size,
    // the sentence's rows of the level above are parked on its first row,
    // so none of them is left empty: a row emptied by a removal would not
    // be shifted back by the insertion that undoes it.
    const std::vector<size_t> phrases = groupStarts(words, false);
    const std::vector<size_t> clauses = groupStarts(words, true);
    const int32_t levels[] = {kTypeWord, kTypeCollocation, kTypePhrase, kTypeClause};
    // Collocations are one per word, so both the word and collocation levels take the word count.
    const size_t counts[] = {words.size(), words.size(), phrases.size(), clauses.size()};
    struct Span {
        int32_t first = 0, last = 0;
        Element model;
        Origin origin;
    };
    Span spans[4];
    for (int k = 0; k < 4; ++k) {
        const int32_t level = levels[k];
        Span& s = spans[k];
        // Each level's span is its rows enclosing the sentence's first and last word. Their
        // origins are merged, sorted and deduplicated so every rebuilt row carries the history of
        // all of them.
        s.first = doc.enclosing(level, w0);
        s.last = doc.enclosing(level, w1);
        s.model = withoutTexts(doc.rows(level)[size_t(s.first)]);
        for (int32_t i = s.first; i <= s.last; ++i) {
            const Origin& o = doc.origin(level, i);
            s.origin.insert(s.origin.end(), o.begin(), o.end());
        }
        std::sort(s.origin.begin(), s.origin.end());
        s.origin.erase(std::unique(s.origin.begin(), s.origin.end()), s.origin.end());
    }
    for (int k = 0; k < 4; ++k) {
        const int32_t level = levels[k];
        const Span& s = spans[k];
        if (k + 1 < 4) {
            const int32_t above = levels[k + 1];
            for (int32_t i = spans[k + 1].first; i <= spans[k + 1].last; ++i) {
                Element parked = doc.rows(above)[size_t(i)];
                // Parking points every row above at the span's first row, which survives all
                // inserts and removals below because they happen after it.
                parked.lo[level] = parked.hi[level] = s.first;
                e.apply(doc,
                        RowOp{RowOp::Kind::Set, above, i, std::move(parked), doc.origin(above, i)});
            }
        }
        for (int32_t n = s.last - s.first + 1; n < int32_t(counts[k]); ++n)
            e.apply(doc, RowOp{RowOp::Kind::Insert, level, s.first + 1, s.model, s.origin});
        for (int32_t n = s.last - s.first + 1; n > int32_t(counts[k]); --n)
            e.apply(doc, RowOp{RowOp::Kind::Remove, level, s.first + 1, {}, {}});
    }
    // Every rebuilt row gets the merged origin of its level's span, not the origin of the row it
    // replaces.
    auto set = [&](int k, size_t i, Element row) {
        e.apply(doc, RowOp{RowOp::Kind::Set, levels[k], spans[k].first + int32_t(i), std::move(row),
                           spans[k].origin});
    };
    for (size_t i = 0; i < words.size(); ++i) {
        Element w = spans[0].model;
        w.St = words[i].start;
        w.Ed = words[i].end;
        w.Eng = words[i].eng;
        set(0, i, std::move(w));
        Element c = spans[1].model;
        // Collocation i covers exactly word i, which keeps collocation and word indices equal
        // inside the sentence.
        c.lo[kTypeWord] = c.hi[kTypeWord] = spans[0].first + int32_t(i);
        c.Eng = words[i].eng;
        set(1, i, std::move(c));
    }
    // Phrases over collocations, clauses over phrases.
    for (size_t p = 0; p < phrases.size(); ++p) {
        const size_t end = p + 1 < phrases.size() ? phrases[p + 1] : words.size();
        Element row = spans[2].model;
        // Phrase bounds are word indices reused as collocation indices, which holds because of the
        // one-to-one collocations above.
        row.lo[kTypeCollocation] = spans[1].first + int32_t(phrases[p]);
        row.hi[kTypeCollocation] = spans[1].first + int32_t(end) - 1;
        row.Eng = joinedEnglish(words, phrases[p], end);
        set(2, p, std::move(row));
    }
    for (size_t c = 0, p = 0; c < clauses.size(); ++c) {
        const size_t end = c + 1 < clauses.size() ? clauses[c + 1] : words.size();
        const size_t firstPhrase = p;
        // Since every clause start is also a phrase start, the phrases fit the clauses exactly.
        // With phrases {0, 2, 4}, clauses {0, 4} and 6 words, clause 0 takes phrases 0 and 1, and
        // clause 1 takes phrase 2.
        while (p < phrases.size() && phrases[p] < end)
            ++p;
        Element row = spans[3].model;
        row.lo[kTypePhrase] = spans[2].first + int32_t(firstPhrase);
        row.hi[kTypePhrase] = spans[2].first + int32_t(p) - 1;
        row.Eng = joinedEnglish(words, clauses[c], end);
        set(3, c, std::move(row));
    }
    EditOutcome o;
    o.edit = std::move(e);
    return o;
}

} // namespace svk::editor
