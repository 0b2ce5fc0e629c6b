// The model without a file: construction, reset, derivations, cluster
// selection, element selection and the text-to-number helpers.
#include "model/LessonModel.h"
#include "LessonFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A default-constructed model carries the standard title, version text and numeric defaults. Every
// count is 0 and every current index is -1.
TEST(ModelState, FreshModelHasDefaultsAndNothingSelected) {
    TDorBase m;
    EXPECT_EQ(m.DorTitle, "Voice Overlaping");
    EXPECT_EQ(m.DorDataVer, "Dor Data Version 1.0");
    EXPECT_EQ(m.DorSigEx, 0.5);
    EXPECT_EQ(m.DorTrpz, 0.001);
    EXPECT_EQ(m.DorIntv, 0.1);
    EXPECT_EQ(m.DorAncEx, 0.5);
    EXPECT_EQ(m.EOvlp, 80.0);
    EXPECT_TRUE(m.EOvlpFlg);
    EXPECT_EQ(m.WindowType, 1);
    for (int32_t c : {m.EWdCt(), m.EPhCt(), m.EClCt(), m.ESnCt(), m.EPrCt(), m.EChCt(), m.ECoCt(),
                      m.AncCt, m.LsnCt, m.LsnClstCt, m.selWPStp})
        EXPECT_EQ(c, 0);
    for (int32_t n : {m.EWdNw, m.EPhNw, m.EClNw, m.ESnNw, m.EChNw, m.EPrNw, m.ECoNw, m.LsnClstNw})
        EXPECT_EQ(n, -1);
}

// `wpsInit` keeps the panel overlap, the `fg` flag and `lsCmE`. It resets the rest of the runner's
// lesson and the whole file-derived state.
TEST(ModelState, ResetKeepsPanelOverlapAndPartOfTheRunnersLesson) {
    TDorBase m;
    m.EOvlp = 33.0;
    m.LsnCur.fg = true;
    m.LsnCur.ov = 10.0;
    m.LsnCur.tm = 4;
    m.LsnCur.Qnm = true;
    m.LsnCur.cmE = "old";
    m.LsnCur.lsCmE = "kept";
    m.DorTitle = "x";
    m.EWdNw = 5;
    m.LsnClstNw = 2;
    m.wpsInit();
    EXPECT_EQ(m.EOvlp, 33.0);
    EXPECT_TRUE(m.LsnCur.fg);
    // The runner's overlap becomes 75, not the panel's 33 and not the previous 10.
    EXPECT_EQ(m.LsnCur.ov, 75.0);
    EXPECT_EQ(m.LsnCur.tm, 1);
    EXPECT_FALSE(m.LsnCur.Qnm);
    EXPECT_TRUE(m.LsnCur.Qov && m.LsnCur.Qen && m.LsnCur.Qrp && m.LsnCur.Anm && m.LsnCur.Ajp);
    EXPECT_EQ(m.LsnCur.Grp, -1);
    EXPECT_EQ(m.LsnCur.cmE, "");
    EXPECT_EQ(m.LsnCur.lsCmE, "kept");
    EXPECT_EQ(m.DorTitle, "Voice Overlaping");
    EXPECT_EQ(m.EWdNw, -1);
    EXPECT_EQ(m.LsnClstNw, -1);
}

TEST(ModelState, TreeGivesParentsRangesAndTimes) {
    TDorBase m = svk::test::smallModel();
    // `calExtraTree` fills in ancestor numbers, the ranges that skip levels, and the times of
    // every element above word level.
    m.calExtraTree();
    // Ancestors of word 6 (collocation 4, phrase 3, clause 2, sentence 1).
    const Element& w = m.EWd()[6];
    EXPECT_EQ(w.CoNo(), 4);
    EXPECT_EQ(w.PhNo(), 3);
    EXPECT_EQ(w.ClNo(), 2);
    EXPECT_EQ(w.SnNo(), 1);
    EXPECT_EQ(w.PrNo(), 0);
    EXPECT_EQ(w.ChNo(), 0);
    // Derived ranges that skip levels.
    EXPECT_EQ(m.ESn()[0].PhL(), 0);
    EXPECT_EQ(m.ESn()[0].PhH(), 2);
    EXPECT_EQ(m.ESn()[0].WdL(), 0);
    EXPECT_EQ(m.ESn()[0].WdH(), 5);
    EXPECT_EQ(m.ECl()[0].CoL(), 0);
    EXPECT_EQ(m.ECl()[0].CoH(), 2);
    EXPECT_EQ(m.EPh()[0].WdH(), 2);
    EXPECT_EQ(m.ECh()[0].SnH(), 1);
    EXPECT_EQ(m.ECh()[0].WdH(), 7);
    EXPECT_EQ(m.EPr()[0].ClH(), 2);
    // Times: first word's start, last word's end, pauses included.
    EXPECT_DOUBLE_EQ(m.ESn()[0].St, 0.0);
    EXPECT_DOUBLE_EQ(m.ESn()[0].Ed, 2.9);
    EXPECT_DOUBLE_EQ(m.ECl()[1].St, 2.0);
    EXPECT_DOUBLE_EQ(m.ECo()[4].Ed, 3.9);
}

// With PhL = 0 and PhH = -1 (high below low), clause 2 has no phrases. Its derived ranges come out
// as the empty pair -1/-2, and its times are forced to 0.
TEST(ModelState, EmptyStoredRangeKeepsDerivedRangesEmptyAndTimesZero) {
    TDorBase m = svk::test::smallModel();
    m.ECl()[2].PhL() = 0; // clause 2 (sentence 1) loses its phrase
    m.ECl()[2].PhH() = -1;
    m.ESn()[1].St = 7.0;
    m.calExtraTree();
    EXPECT_EQ(m.ECl()[2].CoL(), -1);
    EXPECT_EQ(m.ECl()[2].CoH(), -2);
    EXPECT_EQ(m.ECl()[2].WdL(), -1);
    EXPECT_EQ(m.ECl()[2].WdH(), -2);
    EXPECT_EQ(m.ECl()[2].St, 0.0);
    EXPECT_EQ(m.ECl()[2].Ed, 0.0);
    // The 7.0 set before the walk is overwritten with 0: an emptied sentence does not keep stale
    // times.
    EXPECT_EQ(m.ESn()[1].St, 0.0);
    EXPECT_EQ(m.ESn()[1].Ed, 0.0);
    // Phrase 3 is no longer reached: its derived fields stay as they were (0).
    EXPECT_EQ(m.EPh()[3].ClNo(), 0);
}

// Bounds that name words or sentences past the tables must not be followed. Sentence 1's word
// range still ends at 7, the last of the 8 words.
TEST(ModelState, TreeWalkStaysInsideTablesOfAHandBuiltModel) {
    TDorBase m = svk::test::smallModel();
    m.ECo()[4].WdH() = 50; // names words that do not exist
    m.EPr()[0].SnH() = 9;
    m.calExtraTree();
    EXPECT_EQ(m.ESn()[1].WdH(), 7);
}

// The type and number given to `SelectWPS`, then the expected selected type and the current word,
// collocation, phrase, clause and sentence.
struct SelectCase {
    int32_t type, no;
    int32_t sel, wd, co, ph, cl, sn;
};

TEST(ModelState, SelectWpsSetsAncestorsAndFirstDescendants) {
    TDorBase base = svk::test::smallModel();
    // The collocation range is emptied before the tree walk. The word range is then set by hand
    // after it, so phrase 1 has no collocation but still has word 2.
    base.EPh()[1].CoL() = 0; // phrase 1 gets an empty collocation range...
    base.EPh()[1].CoH() = -1;
    base.calExtraTree();
    base.EPh()[1].WdL() = 2; // ...but keeps its word
    base.EPh()[1].WdH() = 2;
    // Numbers out of range clamp to the first or last element. Type 7 yields selected type 0, the
    // reset value, with every index -1. Type 8 is recorded as 8.
    const SelectCase cases[] = {
        {2, -5, 2, 0, 0, 0, 0, 0},     // clamped to word 0
        {2, 99, 2, 7, 4, 3, 2, 1},     // clamped to word 7
        {3, 3, 3, 4, 3, 2, 1, 0},      // collocation 3: first word 4
        {4, 1, 4, 2, -1, 1, 0, 0},     // empty collocation range: word still set
        {5, 1, 5, 4, 3, 2, 1, 0},      // clause 1: phrase 2, collocation 3, word 4
        {6, 1, 6, 6, 4, 3, 2, 1},      // sentence 1
        {7, 0, 0, -1, -1, -1, -1, -1}, // paragraph: indices cleared, type kept
        {8, 0, 8, -1, -1, -1, -1, -1}, // chapter: type only (indices from reset)
    };
    for (const auto& c : cases) {
        // Each case starts from its own copy of `base`, so no case sees an earlier selection.
        TDorBase m = base;
        m.SelectWPS(c.type, c.no);
        SCOPED_TRACE(testing::Message() << "SelectWPS(" << c.type << ", " << c.no << ")");
        EXPECT_EQ(m.crWPStp(), c.sel);
        EXPECT_EQ(m.crEWdNo(), c.wd);
        EXPECT_EQ(m.crECoNo(), c.co);
        EXPECT_EQ(m.crEPhNo(), c.ph);
        EXPECT_EQ(m.crEClNo(), c.cl);
        EXPECT_EQ(m.crESnNo(), c.sn);
    }
}

TEST(ModelState, SelectWpsEdgeCases) {
    TDorBase m = svk::test::smallModel();
    m.calExtraTree();
    m.SelectWPS(2, 3);
    EXPECT_EQ(m.crWPSno(), 3);
    // Selecting word 3 also sets the chapter, through the derived ancestors.
    EXPECT_EQ(m.crEChNo(), 0);
    // No sentences: indices cleared, type kept.
    m.ESn().clear();
    // With no sentences, selecting type 6 clears the lower indices. The selected type stays 2 from
    // the previous call, and the chapter index keeps its value.
    m.SelectWPS(6, 0);
    EXPECT_EQ(m.crWPStp(), 2);
    EXPECT_EQ(m.crEWdNo(), -1);
    EXPECT_EQ(m.crESnNo(), -1);
    EXPECT_EQ(m.crEChNo(), 0); // chapter and paragraph are not cleared
    m.SelectWPS(8, 0);
    EXPECT_EQ(m.crWPStp(), 8);
    EXPECT_EQ(m.crWPSno(), -1);
    m.SelectWPS(1, 0);
    EXPECT_EQ(m.crWPStp(), 1);
    EXPECT_EQ(m.crWPSno(), -1);
}

// Selecting a cluster copies its lessons into `Lsn` and splits them into sections, at lessons with
// `lsEx`, and blocks, which end at a lesson with `elEx`.
TEST(ModelState, ClusterSelectionClampsAndDerivesSectionsAndBlocks) {
    using svk::test::lessonOf;
    TDorBase m;
    svk::test::addCluster(m, "a", {lessonOf(2, 0), lessonOf(2, 1)});
    // Cluster 1: lsEx at lesson 2 and 4, elEx at lesson 3.
    svk::test::addCluster(m, "b",
                          {lessonOf(2, 0), lessonOf(2, 1), lessonOf(2, 2, true),
                           lessonOf(2, 3, false, true), lessonOf(2, 4, true), lessonOf(2, 5)});
    // The count is set by hand to the two clusters added.
    m.LsnClstCt = 2;

    // 99 clamps to the last cluster, 1. The runner's lesson restarts at 0.
    m.selLsnClstX(99);
    EXPECT_EQ(m.LsnClstNw, 1);
    EXPECT_EQ(m.LsnCt, 6);
    EXPECT_EQ(m.LsnNw, 0);
    EXPECT_EQ(m.LsnCur.no, 0);
    std::vector<int32_t> lsn, grp, elm;
    for (const auto& l : m.Lsn)
        lsn.push_back(l.Lsn), grp.push_back(l.Grp), elm.push_back(l.Elm);
    // `Lsn` names each lesson's section head. Lessons 0 and 1 come before any head and name the
    // first one, 2. `Grp` is -1 for them and 0 or 1 after a head.
    EXPECT_EQ(lsn, (std::vector<int32_t>{2, 2, 2, 2, 4, 4}));
    EXPECT_EQ(grp, (std::vector<int32_t>{-1, -1, 0, 0, 1, 1}));
    // The `elEx` at lesson 3 closes the first block after lesson 2, so block 0 holds lessons 0 to
    // 2 and block 1 holds 3 to 5.
    EXPECT_EQ(elm, (std::vector<int32_t>{0, 0, 0, 1, 1, 1}));
    ASSERT_EQ(m.LsnGrpCt, 2);
    EXPECT_EQ(m.LsnGrp[0].st, 2);
    EXPECT_EQ(m.LsnGrp[0].ed, 3);
    EXPECT_EQ(m.LsnGrp[1].ed, 5);
    ASSERT_EQ(m.LsnElmCt, 2);
    EXPECT_EQ(m.LsnElm[0].ed, 2);
    EXPECT_EQ(m.LsnElm[1].st, 3);
    EXPECT_EQ(m.LsnElm[1].ed, 5);

    // -3 clamps to cluster 0. It has no heads and no `elEx`, so there is one block covering
    // lessons 0 to 1, and each lesson names lesson 0.
    m.selLsnClstX(-3);
    EXPECT_EQ(m.LsnClstNw, 0);
    // No section head, no elEx: one block, every lesson names lesson 0.
    EXPECT_EQ(m.LsnGrpCt, 0);
    EXPECT_EQ(m.LsnElmCt, 1);
    EXPECT_EQ(m.LsnElm[0].ed, 1);
    EXPECT_EQ(m.Lsn[1].Lsn, 0);
    EXPECT_EQ(m.Lsn[1].Grp, -1);

    TDorBase none;
    // With no clusters at all, nothing can be selected and the index stays -1.
    none.selLsnClstX(0);
    EXPECT_EQ(none.LsnClstNw, -1);
}

TEST(ModelState, ClusterWithoutLessonsIsEmptyAndKeepsRunnersLesson) {
    TDorBase m;
    // The start and end are both 0, so the cluster holds no lessons.
    m.LsnClstInfoX.push_back({0, 0, "empty"});
    m.LsnClstCt = 1;
    m.LsnCur.no = 42;
    m.selLsnClstX(0);
    EXPECT_EQ(m.LsnClstNw, 0);
    EXPECT_EQ(m.LsnCt, 0);
    EXPECT_EQ(m.LsnElmCt, 0);
    EXPECT_EQ(m.LsnGrpCt, 0);
    // An empty cluster does not touch the runner's lesson number.
    EXPECT_EQ(m.LsnCur.no, 42);
}

// Both helpers take only a whole-string number. Otherwise they return the default: a comma,
// trailing characters, nan, inf or an empty string all give `def`.
TEST(ModelState, TextToNumber) {
    const struct {
        const char* s;
        double def, want;
    } reals[] = {{"75.0", 0, 75.0}, {"75,0", 20, 20}, {"", 80, 80},  {"-2.5", 0, -2.5},
                 {"1e2", 0, 100},   {"12abc", 7, 7},  {"nan", 3, 3}, {"inf", 3, 3},
                 {"+4", 0, 4},      {" 4", 9, 9}};
    for (const auto& c : reals)
        EXPECT_EQ(textToReal(c.s, c.def), c.want) << c.s;
    const struct {
        const char* s;
        int32_t def, want;
    } ints[] = {{"12", 0, 12},        {"1.5", 3, 3},
                {"  -7", 0, -7},      {"+8", 0, 8},
                {"", 5, 5},           {"2147483647", 0, 2147483647},
                {"2147483648", 1, 1}, {"-2147483648", 0, INT32_MIN},
                {"12 ", 4, 4}};
    for (const auto& c : ints)
        EXPECT_EQ(textToInt(c.s, c.def), c.want) << c.s;
}

} // namespace
