// The presses: block and section buttons, "←", the level letters, the
// cluster change and lsnGoto, in ordered and random mode.
#include "DrillFixture.h"

namespace svk::test {
namespace {

// Blocks [0-2] [3-4] [5-7]; sections [0-2] "A", [3-5] "B", [6-7] "C".
std::vector<TLesson> blocksAndSections() {
    // Eight lessons whose sentence numbers run i % 5, so lessons 5 to 7 reuse sentences 0 to 2.
    // The first test checks this through LsnCur.no == reached % 5; for example, reaching lesson 6
    // gives sentence 1.
    std::vector<TLesson> ls;
    for (int i = 0; i < 8; ++i) {
        TLesson l = sentenceLesson(i % 5);
        l.Qov = l.Aen = true;
        ls.push_back(l);
    }
    // Turns a lesson into a section head: lsNo -1 and the guide text lsCmE, which lsnGoto later
    // shows. Going to lesson 4 shows "B", the text of head 3.
    auto head = [&](int i, const char* text) {
        ls[i].lsEx = true;
        ls[i].lsNo = -1;
        ls[i].lsCmE = text;
    };
    head(0, "A");
    head(3, "B");
    head(6, "C");
    // Marks lessons 3 and 5 with elEx, matching the block starts 3 and 5 in the layout comment
    // above.
    ls[3].elEx = ls[5].elEx = true;
    return ls;
}

// In the traces, int(button) prints the enumerator's position, from 0 for ElmPrev to 4 for
// AllBack.
enum class Button { ElmPrev, ElmNext, PrevSection, NextSection, AllBack };

void press(Drill& d, Button b) {
    switch (b) {
    case Button::ElmPrev:
        d.runner.btElmPrevClick();
        break;
    case Button::ElmNext:
        d.runner.btElmNextClick();
        break;
    case Button::PrevSection:
        d.runner.btVPprevSectionClick();
        break;
    case Button::NextSection:
        d.runner.btVPnextSectionClick();
        break;
    case Button::AllBack:
        d.runner.btAllBackClick();
        break;
    }
}

// ElmPrev goes to the start of the current block, or to the previous block's start if already
// there: 4 gives 3, and 3 gives 0. ElmNext from the last block (6) comes back to 0, and
// NextSection from 7 does the same.
TEST(Navigation, OrderedButtonsStartTheReachedLessonAtOnce) {
    struct Case {
        int from;
        Button button;
        int reached;
    } cases[] = {
        {4, Button::ElmPrev, 3},     {3, Button::ElmPrev, 0},     {0, Button::ElmPrev, 0},
        {7, Button::ElmPrev, 5},     {1, Button::ElmNext, 3},     {4, Button::ElmNext, 5},
        {6, Button::ElmNext, 0},     {4, Button::PrevSection, 3}, {3, Button::PrevSection, 0},
        {0, Button::PrevSection, 0}, {7, Button::PrevSection, 6}, {0, Button::NextSection, 3},
        {5, Button::NextSection, 6}, {7, Button::NextSection, 0}, {6, Button::AllBack, 0},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh Drill, so the position and view of one case cannot leak into the
        // next.
        Drill d;
        d.setLessons(blocksAndSections());
        d.runner.lsnGoto(c.from);
        press(d, c.button);
        SCOPED_TRACE(testing::Message() << "from " << c.from << " button " << int(c.button));
        EXPECT_EQ(d.m.LsnNw, c.reached);
        EXPECT_EQ(d.view.ok, "Answer"); // the lesson ran up to its answer
        EXPECT_EQ(d.lastFlags(), 4);
        EXPECT_EQ(d.m.LsnCur.no, c.reached % 5);
    }
}

// At lesson 0 ElmPrev stays put rather than wrapping, so the fourth press repeats 0.
TEST(Navigation, PressingPrevTwiceWalksBackBlockByBlock) {
    Drill d;
    d.setLessons(blocksAndSections());
    d.runner.lsnGoto(7);
    std::vector<int> reached;
    for (int i = 0; i < 4; ++i) {
        d.runner.btElmPrevClick();
        reached.push_back(d.m.LsnNw);
    }
    EXPECT_EQ(reached, (std::vector<int>{5, 3, 0, 0}));
}

TEST(Navigation, LessonsBeforeTheFirstSectionHead) {
    Drill d;
    std::vector<TLesson> ls = blocksAndSections();
    // With no head at 0, PrevSection from 2 goes to lesson 0, and NextSection from 1 reaches the
    // first head, 3.
    ls[0].lsEx = false; // lessons 0-2 now precede every section (Grp -1)
    d.setLessons(ls);
    d.runner.lsnGoto(2);
    EXPECT_EQ(d.m.Lsn[2].Grp, -1);
    d.runner.btVPprevSectionClick();
    EXPECT_EQ(d.m.LsnNw, 0);
    d.runner.lsnGoto(1);
    d.runner.btVPnextSectionClick();
    EXPECT_EQ(d.m.LsnNw, 3);
}

// In InSentence range the section buttons step rndSnNo and ask a quiz, but stop at sentence 0 and
// sentence 4. In All range the section buttons leave everything unchanged, and the block buttons
// do so in both ranges.
TEST(Navigation, RandomModeSentenceButtons) {
    struct Case {
        bool perSentence;
        int from;
        Button button;
        int sentence; // rndSnNo after the press
        bool quiz;    // a new quiz was asked
    } cases[] = {
        {true, 2, Button::NextSection, 3, true},   {true, 4, Button::NextSection, 4, false},
        {true, 2, Button::PrevSection, 1, true},   {true, 0, Button::PrevSection, 0, false},
        {false, 2, Button::NextSection, 2, false}, {false, 2, Button::PrevSection, 2, false},
        {true, 2, Button::ElmNext, 2, false},      {true, 2, Button::ElmPrev, 2, false},
    };
    for (const Case& c : cases) {
        Drill d;
        d.settings.order = LessonOrder::Random;
        d.settings.range = c.perSentence ? RandomRange::InSentence : RandomRange::All;
        d.setLessons(blocksAndSections());
        d.runner.rndSnNo = c.from;
        // A marker value: it survives only when the press updated nothing, which the else branch
        // checks.
        d.view.position = "before";
        press(d, c.button);
        SCOPED_TRACE(testing::Message()
                     << c.perSentence << " from " << c.from << " button " << int(c.button));
        EXPECT_EQ(d.runner.rndSnNo, c.sentence);
        EXPECT_EQ(d.plays(), c.quiz ? 1u : 0u);
        if (c.quiz) {
            // Shown 1-based; sentence 3, for example, is expected as "4 / 5".
            EXPECT_EQ(d.view.position, std::to_string(c.sentence + 1) + " / 5");
            EXPECT_EQ(d.m.LsnCur.no, c.sentence); // default items: the sentence itself
        } else {
            EXPECT_EQ(d.view.position, "before");
        }
    }
}

TEST(Navigation, AllBackInRandomModeAsksANewQuiz) {
    Drill d;
    d.settings.order = LessonOrder::Random;
    d.setLessons(blocksAndSections());
    d.runner.btAllBackClick();
    EXPECT_EQ(d.view.guide, "Quiz(Random)");
    EXPECT_EQ(d.plays(), 1u);
}

// OK stores the radio letter as both the current and the saved level. Not lowers only the current
// letter to M and keeps H saved.
TEST(Navigation, LevelLetters) {
    Drill d;
    d.setLessons(blocksAndSections());
    d.view.level = 'H';
    d.runner.btVPokClick();
    EXPECT_EQ(d.runner.sk2LvCr, u'H');
    EXPECT_EQ(d.runner.sk2LvSv, u'H');
    d.runner.btVPnotClick();
    EXPECT_EQ(d.runner.sk2LvCr, u'M');
    EXPECT_EQ(d.runner.sk2LvSv, u'H');
    // At an ordinary lesson the "Again" buttons only set the letter.
    size_t plays = d.plays();
    // The step and the play count are taken before the "Again" presses so the test can show that
    // those presses leave both unchanged.
    const DrillStep step = d.runner.step();
    d.runner.btSkLClick();
    EXPECT_EQ(d.runner.sk2LvCr, u'L');
    d.runner.btSkHClick();
    EXPECT_EQ(d.runner.sk2LvCr, u'H');
    EXPECT_EQ(d.plays(), plays);
    EXPECT_EQ(d.runner.step(), step);
}

// The same presses that normally run the drill open the lesson dialog here: OK when nothing is
// loaded, and Not after offerResume.
TEST(Navigation, LoadCaptionsOpenTheLessonDialog) {
    Drill d; // nothing loaded: NoLesson
    d.runner.btVPokClick();
    EXPECT_EQ(d.view.openDialogCount, 1);
    d.setLessons(blocksAndSections());
    d.runner.offerResume(); // after a restore
    d.runner.btVPnotClick();
    EXPECT_EQ(d.view.openDialogCount, 2);
    EXPECT_EQ(d.runner.step(), DrillStep::Ready);
}

// The picked index is clamped, so 9 picks the third cluster and -4 the first. The title is trimmed
// and joined to the trimmed cluster name with " - ". The blank name "  " leaves just the title.
TEST(Navigation, ClusterChangeShowsTitleAndPutsTheDrillAtItsStart) {
    struct Case {
        int picked;
        const char* caption;
        const char* box;
    } cases[] = {
        {2, "Drill Title - Third", "3"},
        {1, "Drill Title", "2"},
        {9, "Drill Title - Third", "3"},
        {-4, "Drill Title - One", "1"},
    };
    for (const Case& c : cases) {
        Drill d;
        d.m.DorTitle = "  Drill Title ";
        TLesson third = sentenceLesson(4);
        third.lsEx = true;
        third.lsNo = -1;
        third.lsCmE = "Third guide";
        d.setClusters({blocksAndSections(), {sentenceLesson(1)}, {third, sentenceLesson(2)}},
                      {"One", "  ", " Third"});
        // These lines put the drill mid-run (lesson 5, OK pressed, sentence 3), so the checks
        // below see the reset to lesson 0, Ready, sentence 0 and one player stop.
        d.runner.lsnGoto(5);
        d.runner.btVPokClick();
        d.runner.rndSnNo = 3;
        int stops = d.player.stopCount;
        d.runner.lsnClstChanged(c.picked);
        EXPECT_EQ(d.view.windowCaption, c.caption);
        EXPECT_EQ(d.view.clusterNumber, c.box);
        EXPECT_EQ(d.view.clusterCount, "/3");
        EXPECT_EQ(d.view.ok, "Start");
        EXPECT_EQ(d.view.notCap, "");
        EXPECT_EQ(d.m.LsnNw, 0);
        EXPECT_EQ(d.runner.step(), DrillStep::Ready);
        EXPECT_EQ(d.runner.rndSnNo, 0);
        EXPECT_EQ(d.player.stopCount, stops + 1);
    }
}

TEST(Navigation, GotoShowsTheBlockAndTheSectionGuide) {
    Drill d;
    d.setLessons(blocksAndSections());
    d.runner.lsnGoto(4);
    // Lesson 4 is in the second of the three blocks, and its section head is lesson 3.
    EXPECT_EQ(d.view.position, " 2/3");
    EXPECT_EQ(d.view.guide, "B");
    EXPECT_EQ(d.runner.step(), DrillStep::Ready);
    EXPECT_EQ(d.plays(), 0u);
    // Groups count from 0, so group 2 is section "C", whose head is lesson 6.
    d.runner.lsnGotoGroup(2);
    EXPECT_EQ(d.m.LsnNw, 6);
    EXPECT_EQ(d.view.guide, "C");
    // A position saved with another file: lesson 0.
    d.runner.lsnGoto(99);
    EXPECT_EQ(d.m.LsnNw, 0);
    d.runner.lsnGotoGroup(-1);
    EXPECT_EQ(d.m.LsnNw, 0);
}

// The first cluster is empty and is loaded by default. Every press below must keep LsnNw at 0 and
// play nothing.
TEST(Navigation, EmptyClusterNeverReadsALesson) {
    Drill d;
    d.setClusters({{}, {sentenceLesson(0)}}, {"empty", "full"});
    EXPECT_EQ(d.view.ok, "Start");
    EXPECT_EQ(d.view.position, " 0/0");
    d.runner.lsnGoto(3);
    EXPECT_EQ(d.m.LsnNw, 0);
    // OK runs an empty lesson: nothing to show or play, it waits at the judgement.
    d.runner.btVPokClick();
    EXPECT_EQ(d.view.ok, "OK");
    EXPECT_EQ(d.view.okPanel, kPanelGreen);
    d.runner.btVPokClick();
    EXPECT_EQ(d.view.ok, "Start");
    d.runner.btVPnotClick();
    for (Button b : {Button::ElmPrev, Button::ElmNext, Button::PrevSection, Button::NextSection,
                     Button::AllBack})
        press(d, b);
    d.runner.ynShow(0);
    d.runner.btSkHClick();
    EXPECT_EQ(d.m.LsnNw, 0);
    EXPECT_EQ(d.view.ok, "Start");
    EXPECT_EQ(d.plays(), 0u);
}

} // namespace
} // namespace svk::test
