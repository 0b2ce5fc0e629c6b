// Yes/No lessons: runs that play by themselves, jump captions, the "Again"
// buttons with their levels, texts, and the enabled navigation buttons.
#include "DrillFixture.h"

#include <limits>

namespace svk::test {
namespace {

TLesson yesNo(int32_t no, int32_t ygo, int32_t nbk, const std::string& yes,
              const std::string& notText) {
    TLesson l = sentenceLesson(no);
    l.Qyn = true;
    l.Qov = true;
    l.ov = 60.0;
    l.YnYgo = ygo;
    l.YnNbk = nbk;
    l.YnYstr = yes;
    l.YnNstr = notText;
    return l;
}

// Lessons 0-2 ordinary; 3, 4 run on to 5 ("Ok" / "Again", Not repeats it);
// 6 the last lesson. Blocks [0-2] [3-6]; sections [0-2] [3-6].
std::vector<TLesson> run() {
    std::vector<TLesson> ls;
    for (int i = 0; i < 3; ++i)
        ls.push_back(sentenceLesson(i));
    ls[0].lsEx = true;
    ls[0].lsNo = -1;
    ls[0].lsCmE = "First";
    ls.push_back(yesNo(3, 0, 0, "ignored", "ignored"));
    ls.push_back(yesNo(4, 0, 0, "", ""));
    ls.push_back(yesNo(0, 1, -1, "Ok", "Again"));
    ls.push_back(yesNo(1, 5, -2, "Go on", "Back"));
    ls[3].lsEx = ls[3].elEx = true;
    ls[3].lsNo = -1;
    ls[3].lsCmE = "Yes no part";
    return ls;
}

TEST(YesNo, RunPlaysByItselfUpToTheLessonWithAJump) {
    Drill d;
    d.setLessons(run());
    d.runner.ynShow(3);
    // The captions of the run's end show at once.
    EXPECT_EQ(d.view.ok, "Ok");
    EXPECT_EQ(d.view.notCap, "Again");
    EXPECT_EQ(d.view.againL, "Again(L)");
    EXPECT_EQ(d.view.againH, "Again(H)");
    EXPECT_FALSE(d.view.levelPanelVisible);
    EXPECT_EQ(d.view.position, " 2/2");
    EXPECT_EQ(d.view.guide, "Yes no part");
    EXPECT_EQ(d.view.face, FacePicture::Ear);
    EXPECT_EQ(d.view.okPanel, kPanelGrey);
    EXPECT_EQ(d.m.LsnNw, 3);
    EXPECT_EQ(d.lastFlags(), 2048);

    std::vector<int32_t> flags = d.finishChain();
    EXPECT_EQ(flags, (std::vector<int32_t>{2048, 2048, 256}));
    EXPECT_EQ(d.m.LsnNw, 5);
    EXPECT_EQ(d.view.okPanel, kPanelGreen);
    EXPECT_EQ(d.view.notPanel, kPanelGreen);
    // Each lesson was mixed on its own: its overlapped question.
    std::vector<int32_t> mixed;
    for (const MixCall& c : d.mixer.counts())
        mixed.push_back(c.no);
    EXPECT_EQ(mixed, (std::vector<int32_t>{3, 4, 0}));
}

TEST(YesNo, JumpsAndAgainLevels) {
    struct Case {
        const char* name;
        void (LessonRunner::*press)();
        char radio;
        int32_t reached;
        double overlap;
    } cases[] = {
        {"OK goes forward", &LessonRunner::btVPokClick, 'M', 6, 60},
        {"OK with H", &LessonRunner::btVPokClick, 'H', 6, 80},
        {"Not repeats", &LessonRunner::btVPnotClick, 'M', 5, 60},
        {"Again(H)", &LessonRunner::btSkHClick, 'M', 5, 80},
        {"Again(L)", &LessonRunner::btSkLClick, 'M', 5, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drill d;
        d.setLessons(run());
        d.runner.ynShow(5);
        d.view.level = c.radio;
        (d.runner.*c.press)();
        EXPECT_EQ(d.m.LsnNw, c.reached);
        EXPECT_EQ(d.mixer.calls.back().ov, c.overlap);
    }
}

TEST(YesNo, LastLessonAndJumpsPastTheEnd) {
    Drill d;
    d.setLessons(run());
    d.runner.ynShow(6);
    EXPECT_EQ(d.view.ok, "Back To Top");
    EXPECT_EQ(d.view.notCap, "Back");
    EXPECT_EQ(d.view.againL, "");
    EXPECT_TRUE(d.view.levelPanelVisible);
    EXPECT_FALSE(d.view.nextSectionEnabled);
    EXPECT_FALSE(d.view.nextBlockEnabled);
    d.runner.btVPokClick(); // 6 + 5 is past the end: lesson 0
    EXPECT_EQ(d.m.LsnNw, 0);
    EXPECT_TRUE(d.view.nextSectionEnabled);
    EXPECT_TRUE(d.view.nextBlockEnabled);

    Drill far;
    std::vector<TLesson> ls = run();
    ls[5].YnYgo = std::numeric_limits<int32_t>::max();
    far.setLessons(ls);
    far.runner.ynShow(5);
    far.runner.btVPokClick();
    EXPECT_EQ(far.m.LsnNw, 0);
}

TEST(YesNo, TextsOfTheLessonsSentence) {
    Drill d;
    std::vector<TLesson> ls = run();
    ls[5].no = 2;
    ls[5].Qen = ls[5].Qjp = true;
    ls[5].Aen = true;
    d.setLessons(ls);
    d.view.question = "old";
    d.runner.ynShow(5);
    EXPECT_EQ(d.view.question, "Bun 2");
    EXPECT_EQ(d.view.answer, "Sentence 2");
    EXPECT_EQ(d.view.annotation, "Comment 2");
    // Without Japanese the English shows with a note that there is none.
    d.m.ESn()[2].Jpn = "";
    d.runner.ynShow(5);
    EXPECT_EQ(d.view.question, std::string("Sentence 2\r\n") + kNoTranslationJpn);

    ls[5].no = 77; // no such sentence: empty texts
    ls[5].Qcl = true;
    d.setLessons(ls);
    d.runner.ynShow(5);
    EXPECT_EQ(d.view.question, "");
    EXPECT_EQ(d.view.annotation, "");
    EXPECT_EQ(d.lastFlags(), 256); // an empty request: the run stops here
}

TEST(YesNo, ContinueStartsAtTheBlockOfTheTarget) {
    Drill d;
    d.setLessons(run());
    d.m.LsnNw = 4;
    d.runner.offerResume();
    EXPECT_EQ(d.view.ok, "Continue");
    EXPECT_EQ(d.view.notCap, "Load");
    d.runner.btVPokClick();
    EXPECT_EQ(d.m.LsnNw, 3);
    EXPECT_EQ(d.view.ok, "Ok");
}

TEST(YesNo, PlayRangeLaysOutGuidePausesAndLessonPauses) {
    Drill d;
    std::vector<TLesson> ls = run();
    ls[3].lsNo = 2;
    ls[3].lsPs = 0.5;
    ls[3].ps = 0.25;
    ls[3].Anm = true;
    d.setLessons(ls);
    d.runner.lsnPlayRange(3, 4, 256);
    const uint32_t intv = d.gap(0.1);
    const uint32_t l3 = FakeMixer::length(6, 3), l4 = FakeMixer::length(6, 4);
    std::vector<uint32_t> at;
    for (const MixCall& c : d.mixer.counts())
        at.push_back(c.ofs);
    uint32_t guideEnd = FakeMixer::length(40, 2) + intv + d.gap(0.5);
    EXPECT_EQ(at, (std::vector<uint32_t>{0, guideEnd, guideEnd + l3 + intv,
                                         guideEnd + 2 * (l3 + intv) + d.gap(0.25)}));
    EXPECT_EQ(d.player.requests.back().bytes, at.back() + l4 + intv);
    EXPECT_EQ(d.m.LsnNw, 0);     // restored
    EXPECT_EQ(d.m.LsnCur.no, 4); // the last lesson of the range
}

// A lesson of texts only plays nothing: it ends at once, so the run goes on
// by itself and the face and panels never wait for a sound that does not come.
TEST(YesNo, LessonWithNothingToLayOutEndsAtOnce) {
    Drill d;
    std::vector<TLesson> ls = run();
    ls[3].Qov = false; // texts only: the run goes on to lesson 4 at once
    ls[5].Qov = false; // texts only, where the run waits for a press
    d.setLessons(ls);
    d.runner.ynShow(3);
    EXPECT_EQ(d.m.LsnNw, 4);
    EXPECT_TRUE(d.player.playing());
    EXPECT_EQ(d.view.face, FacePicture::Ear);
    d.finishChain();
    EXPECT_EQ(d.m.LsnNw, 5);
    EXPECT_FALSE(d.player.playing());
    EXPECT_EQ(d.view.face, FacePicture::None);
    EXPECT_EQ(d.view.okPanel, kPanelGreen);
    EXPECT_EQ(d.view.notPanel, kPanelGreen);
    d.runner.btVPnotClick(); // Again: lesson 5 once more, texts only again
    EXPECT_EQ(d.m.LsnNw, 5);
    EXPECT_EQ(d.view.face, FacePicture::None);
    EXPECT_EQ(d.view.okPanel, kPanelGreen);
}

// A long run of silent lessons ends without one nested call per lesson.
TEST(YesNo, LongRunOfSilentLessonsEndsWithoutDeepCalls) {
    Drill d;
    std::vector<TLesson> ls;
    for (int i = 0; i < 5000; ++i) {
        TLesson l = sentenceLesson(i % 5);
        l.Qyn = true;
        ls.push_back(l);
    }
    ls.back().YnYgo = 1;
    d.setLessons(ls);
    d.runner.ynShow(0);
    EXPECT_EQ(d.m.LsnNw, 4999);
    EXPECT_EQ(d.view.okPanel, kPanelGreen);
}

} // namespace
} // namespace svk::test

namespace svk::test {
namespace {

// Nothing a Yes/No lesson showed stays on screen once ordinary lessons run:
// blank Again buttons, both forward buttons usable, no face at "Start".
TEST(YesNo, OrdinaryLessonsAfterAYesNoRunShowNothingStale) {
    struct Case {
        const char* name;
        void (*leave)(Drill&);
        const char* ok;
    } cases[] = {
        {"back to an ordinary lesson of the cluster", [](Drill& d) { d.runner.btAllBackClick(); },
         "OK"}, // lesson 0 asks nothing: it stops at the judgement
        {"another cluster", [](Drill& d) { d.runner.lsnClstChanged(1); }, "Start"},
        {"another lesson file", [](Drill& d) { d.runner.lessonLoaded(); }, "Start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drill d;
        std::vector<TLesson> ordinary = {sentenceLesson(0), sentenceLesson(1)};
        d.setClusters({run(), ordinary}, {"Yes no", "Plain"});
        d.runner.ynShow(3);
        ASSERT_EQ(d.view.againL, "Again(L)");
        ASSERT_FALSE(d.view.nextSectionEnabled);
        ASSERT_FALSE(d.view.nextBlockEnabled);
        ASSERT_EQ(d.view.face, FacePicture::Ear);
        c.leave(d);
        EXPECT_EQ(d.view.ok, c.ok);
        EXPECT_EQ(d.view.againL, "");
        EXPECT_EQ(d.view.againH, "");
        EXPECT_TRUE(d.view.nextSectionEnabled);
        EXPECT_TRUE(d.view.nextBlockEnabled);
        if (std::string(c.ok) == "Start") {
            EXPECT_EQ(d.view.face, FacePicture::None);
        }
    }
}

// A new lesson file leaves nothing of the old one: both text boxes, the guide
// and the face are cleared even when the new lesson has no guide text.
TEST(YesNo, LoadingAnotherLessonClearsTheTextsGuideAndFace) {
    Drill d;
    d.setLessons(run());
    d.runner.ynShow(5); // texts, guide and the ear
    d.view.question = "old question";
    d.view.answer = "old answer";
    d.view.questionColor = kMemoWhite;
    ASSERT_EQ(d.view.guide, "Yes no part");
    d.setLessons({sentenceLesson(2)}); // no guide text in the new lesson
    d.runner.lessonLoaded();
    EXPECT_EQ(d.view.question, "");
    EXPECT_EQ(d.view.answer, "");
    EXPECT_EQ(d.view.questionColor, kMemoGrey);
    EXPECT_EQ(d.view.guide, "");
    EXPECT_EQ(d.view.face, FacePicture::None);
    EXPECT_EQ(d.view.ok, "Start");
    EXPECT_EQ(d.view.notCap, "");
}

// In the per-sentence random quiz "> >" moves to the next sentence, also
// after a Yes/No run had disabled it.
TEST(YesNo, NextSectionMovesThePerSentenceQuizOnAfterAYesNoRun) {
    Drill d;
    std::vector<TLesson> ordinary = {sentenceLesson(0), sentenceLesson(1)};
    d.setClusters({run(), ordinary}, {"Yes no", "Plain"});
    d.runner.ynShow(3);
    ASSERT_FALSE(d.view.nextSectionEnabled);
    d.runner.lsnClstChanged(1);
    d.settings.order = LessonOrder::Random;
    d.settings.range = RandomRange::InSentence;
    EXPECT_TRUE(d.view.nextSectionEnabled);
    d.runner.btVPnextSectionClick();
    EXPECT_EQ(d.runner.rndSnNo, 1);
    EXPECT_EQ(d.view.position, "2 / 5");
    EXPECT_EQ(d.m.LsnCur.no, 1); // the default items: the sentence itself
    d.runner.btVPnextSectionClick();
    EXPECT_EQ(d.runner.rndSnNo, 2);
}

} // namespace
} // namespace svk::test
