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
template <class Elem> void timesFromWords(Elem& e, const std::vector<TEWord>& words) {
    const int64_t n = static_cast<int64_t>(words.size());
    if (e.WdL <= e.WdH && e.WdL >= 0 && e.WdH < n) {
        e.St = words[e.WdL].St;
        e.Ed = words[e.WdH].Ed;
    } else {
        e.St = 0.0;
        e.Ed = 0.0;
    }
}
} // namespace

void TDorBase::calExtraTree() {
    for (int32_t i = 0; i < static_cast<int32_t>(ECh.size()); ++i) {
        TEChapter& ch = ECh[i];
        clear(ch.SnL, ch.SnH);
        clear(ch.ClL, ch.ClH);
        clear(ch.PhL, ch.PhH);
        clear(ch.CoL, ch.CoH);
        clear(ch.WdL, ch.WdH);
        auto [jl, jh] = within(ch.PrL, ch.PrH, EPr);
        for (int32_t j = jl; j <= jh; ++j) {
            TEParagraph& pr = EPr[j];
            pr.ChNo = i;
            clear(pr.ClL, pr.ClH);
            clear(pr.PhL, pr.PhH);
            clear(pr.CoL, pr.CoH);
            clear(pr.WdL, pr.WdH);
            auto [kl, kh] = within(pr.SnL, pr.SnH, ESn);
            for (int32_t k = kl; k <= kh; ++k) {
                TESentence& sn = ESn[k];
                sn.ChNo = i;
                sn.PrNo = j;
                clear(sn.PhL, sn.PhH);
                clear(sn.CoL, sn.CoH);
                clear(sn.WdL, sn.WdH);
                auto [ll, lh] = within(sn.ClL, sn.ClH, ECl);
                for (int32_t l = ll; l <= lh; ++l) {
                    TEClause& cl = ECl[l];
                    cl.ChNo = i;
                    cl.PrNo = j;
                    cl.SnNo = k;
                    clear(cl.CoL, cl.CoH);
                    clear(cl.WdL, cl.WdH);
                    auto [ml, mh] = within(cl.PhL, cl.PhH, EPh);
                    for (int32_t m = ml; m <= mh; ++m) {
                        TEPhrase& ph = EPh[m];
                        ph.ChNo = i;
                        ph.PrNo = j;
                        ph.SnNo = k;
                        ph.ClNo = l;
                        clear(ph.WdL, ph.WdH);
                        auto [al, ah] = within(ph.CoL, ph.CoH, ECo);
                        for (int32_t a = al; a <= ah; ++a) {
                            TECollocation& co = ECo[a];
                            co.ChNo = i;
                            co.PrNo = j;
                            co.SnNo = k;
                            co.ClNo = l;
                            co.PhNo = m;
                            auto [cl0, ch0] = within(co.WdL, co.WdH, EWd);
                            for (int32_t c = cl0; c <= ch0; ++c) {
                                TEWord& wd = EWd[c];
                                wd.ChNo = i;
                                wd.PrNo = j;
                                wd.SnNo = k;
                                wd.ClNo = l;
                                wd.PhNo = m;
                                wd.CoNo = a;
                                record(ph.WdL, ph.WdH, c);
                                record(cl.WdL, cl.WdH, c);
                                record(sn.WdL, sn.WdH, c);
                                record(pr.WdL, pr.WdH, c);
                                record(ch.WdL, ch.WdH, c);
                            }
                            record(cl.CoL, cl.CoH, a);
                            record(sn.CoL, sn.CoH, a);
                            record(pr.CoL, pr.CoH, a);
                            record(ch.CoL, ch.CoH, a);
                        }
                        record(sn.PhL, sn.PhH, m);
                        record(pr.PhL, pr.PhH, m);
                        record(ch.PhL, ch.PhH, m);
                    }
                    record(pr.ClL, pr.ClH, l);
                    record(ch.ClL, ch.ClH, l);
                }
                record(ch.SnL, ch.SnH, k);
            }
        }
    }
    calExtraTreeSec();
}

void TDorBase::calExtraTreeSec() {
    for (auto& e : ESn)
        timesFromWords(e, EWd);
    for (auto& e : ECl)
        timesFromWords(e, EWd);
    for (auto& e : EPh)
        timesFromWords(e, EWd);
    for (auto& e : ECo)
        timesFromWords(e, EWd);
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
