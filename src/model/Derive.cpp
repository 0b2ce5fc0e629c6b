// Derived tables: the element tree and times after the structure block is
// read, and the sections and blocks of the selected lesson cluster.
#include "model/LessonModel.h"

#include <algorithm>

namespace {
constexpr int32_t kNoneLo = -1;
constexpr int32_t kNoneHi = -2;

// Adds x to a derived range: the first x sets the low end, every x the high end.
void record(int32_t& lo, int32_t& hi, int32_t x) {
    if (lo == -1) lo = x;
    hi = x;
}

void clear(int32_t& lo, int32_t& hi) {
    lo = kNoneLo;
    hi = kNoneHi;
}

// The stored range lo..hi limited to the table; an empty range stays empty.
// A loaded file never needs the limit (the reader refuses such ranges); it
// keeps hand-built models from indexing past a table.
template <class Table> std::pair<int32_t, int32_t> within(int32_t lo, int32_t hi, const Table& t) {
    const int64_t n = static_cast<int64_t>(t.size());
    const int64_t l = std::max<int64_t>(lo, 0);
    const int64_t h = std::min<int64_t>(hi, n - 1);
    return {static_cast<int32_t>(l), static_cast<int32_t>(h)};
}

// Start of the first word and end of the last; an element without words
// (or with a range that names no word) has the times 0.0 and 0.0.
void timesFromWords(Element& e, const ElementRows& words) {
    const int64_t n = static_cast<int64_t>(words.size());
    if (e.WdL() <= e.WdH() && e.WdL() >= 0 && e.WdH() < n) {
        e.St = words[e.WdL()].St;
        e.Ed = words[e.WdH()].Ed;
    } else {
        e.St = 0.0;
        e.Ed = 0.0;
    }
}

// Walks the subtree of element x of level t. `path` holds the element of
// every level above on the way down. Each element gets the numbers of its
// enclosing elements; each one above the stored parent gets the range of the
// elements below it at every level (its derived ranges start empty).
void walk(ElementTable& rows, int32_t t, int32_t x, Element::PerLevel& path) {
    Element& e = rows[t][x];
    for (int32_t l = kLowestLevel; l < t - 1; ++l)
        clear(e.lo[l], e.hi[l]);
    if (t == kLowestLevel) return;
    path[t] = x;
    const int32_t c = t - 1;
    auto [lo, hi] = within(e.lo[c], e.hi[c], rows[c]);
    for (int32_t k = lo; k <= hi; ++k) {
        Element& child = rows[c][k];
        for (int32_t u = t; u <= kHighestLevel; ++u)
            child.up[u] = path[u];
        walk(rows, c, k, path);
        for (int32_t u = t + 1; u <= kHighestLevel; ++u) {
            Element& above = rows[u][path[u]];
            record(above.lo[c], above.hi[c], k);
        }
    }
}
} // namespace

void TDorBase::calExtraTree() {
    Element::PerLevel path{};
    for (int32_t i = 0; i < count(kTypeChapter); ++i)
        walk(Elements, kTypeChapter, i, path);
    calExtraTreeSec();
}

void TDorBase::calExtraTreeSec() {
    for (int32_t t = kTypeCollocation; t <= kTypeSentence; ++t)
        for (auto& e : elements(t))
            timesFromWords(e, EWd());
}

void TDorBase::selLsnClstX(int32_t nw) {
    const int32_t clusters =
        std::min<int32_t>(LsnClstCt, static_cast<int32_t>(LsnClstInfoX.size()));
    if (nw < 0) nw = 0;
    if (nw >= clusters) nw = clusters - 1;
    if (nw < 0 || nw >= clusters) return;

    LsnClstNw = nw;
    const TLessonClstInfo& info = LsnClstInfoX[nw];
    // The reader makes sure st..ed1 lies within LsnClst; the limit keeps
    // hand-built models safe as well.
    const int64_t st = std::clamp<int64_t>(info.st, 0, static_cast<int64_t>(LsnClst.size()));
    const int64_t ed1 = std::clamp<int64_t>(info.ed1, st, static_cast<int64_t>(LsnClst.size()));
    LsnCt = static_cast<int32_t>(ed1 - st);
    Lsn.assign(LsnClst.begin() + st, LsnClst.begin() + ed1);

    LsnExtraInfo();

    LsnNw = 0;
    // A cluster without lessons leaves the runner's lesson copy as it was.
    if (!Lsn.empty()) LsnCur = Lsn[0];
}

void TDorBase::LsnExtraInfo() {
    const int32_t n = static_cast<int32_t>(Lsn.size());

    // Sections: each lesson names the head of its section; lessons before the
    // first head name that first head (lesson 0 when there is no head).
    int32_t h = -1;
    for (int32_t i = 0; i < n; ++i)
        if (Lsn[i].lsEx) {
            h = i;
            break;
        }
    LsnGrpCt = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (Lsn[i].lsEx) {
            ++LsnGrpCt;
            h = i;
        }
        Lsn[i].Lsn = h == -1 ? 0 : h;
    }
    LsnGrp.assign(LsnGrpCt, TLessonGroup{});
    int32_t g = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (Lsn[i].lsEx) {
            ++g;
            LsnGrp[g].st = i;
        }
        Lsn[i].Grp = g;
    }
    for (int32_t k = 0; k + 1 < LsnGrpCt; ++k)
        LsnGrp[k].ed = LsnGrp[k + 1].st - 1;
    if (LsnGrpCt > 0) LsnGrp[LsnGrpCt - 1].ed = LsnCt - 1;

    // Blocks: lesson 0 always opens one.
    LsnElm.clear();
    int32_t e = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (Lsn[i].elEx || i == 0) {
            ++e;
            LsnElm.push_back(TLessonGroup{i, 0});
        }
        Lsn[i].Elm = e;
    }
    LsnElmCt = e + 1;
    for (int32_t k = 0; k + 1 < LsnElmCt; ++k)
        LsnElm[k].ed = LsnElm[k + 1].st - 1;
    if (LsnElmCt > 0) LsnElm[LsnElmCt - 1].ed = LsnCt - 1;
}
