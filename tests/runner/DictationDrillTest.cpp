// The drill asking a dictation: the sound, the box, replays, the check with
// its judgement, and the same sentence again after words were missed.
#include "DrillFixture.h"

#include "runner/JudgementSink.h"

namespace svk::test {
namespace {

struct Judgements : JudgementSink {
    std::vector<DrillJudgement> seen;
    void judged(const DrillJudgement& j) override { seen.push_back(j); }
};

TLesson dictation(int32_t no) {
    TLesson l = sentenceLesson(no);
    l.Qdc = true;
    l.Qen = true; // the English would give it away: not shown
    l.Aen = true;
    return l;
}

TEST(DictationDrill, TypedWordsAreCheckedJudgedAndKept) {
    struct Case {
        const char* typed;
        int replays;
        DrillVerdict verdict;
        int missed, extra;
        DrillStep afterNext; // missed words ask it again (NotAndAgain is on)
    } cases[] = {
        {"sentence 0", 0, DrillVerdict::Ok, 0, 0, DrillStep::Ready},
        {"SENTENCE zero.", 2, DrillVerdict::Ok, 0, 0, DrillStep::Ready},
        {"sentence", 1, DrillVerdict::Not, 1, 0, DrillStep::Dictate},
        {"", 0, DrillVerdict::Not, 2, 0, DrillStep::Dictate},
        {"a sentence 0", 0, DrillVerdict::Not, 0, 1, DrillStep::Dictate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Drill d;
        Judgements sink;
        d.runner.setJudgementSink(&sink);
        d.setLessons({dictation(0)});
        d.runner.btVPokClick(); // Start
        EXPECT_EQ(d.runner.step(), DrillStep::Dictate);
        EXPECT_TRUE(d.view.dictationOpen);
        EXPECT_EQ(d.view.question, "");
        EXPECT_EQ(d.view.ok, "Check");
        EXPECT_EQ(d.lastFlags() & kFlagQuestionNormal, kFlagQuestionNormal);
        d.finishChain();
        for (int r = 0; r < c.replays; ++r) {
            const size_t before = d.plays();
            d.runner.replayDictation();
            EXPECT_EQ(d.plays(), before + 1);
            d.finishChain();
        }
        d.view.typed = c.typed;
        d.runner.btVPokClick(); // Enter in the box: the check
        EXPECT_EQ(d.runner.step(), DrillStep::Checked);
        ASSERT_TRUE(d.view.dictationResult);
        EXPECT_EQ(d.view.dictationResult->missed, c.missed);
        EXPECT_EQ(d.view.dictationReplays, c.replays);
        EXPECT_EQ(d.view.answer, "Sentence 0\r\n");
        ASSERT_EQ(sink.seen.size(), 1u);
        const DrillJudgement& j = sink.seen[0];
        EXPECT_EQ(j.form, DrillForm::Dictation);
        EXPECT_EQ(j.verdict, c.verdict);
        EXPECT_EQ(j.missedWords, c.missed);
        EXPECT_EQ(j.extraWords, c.extra);
        EXPECT_EQ(j.replays, c.replays);
        // A replay after the check is heard but not counted.
        d.finishChain();
        d.runner.replayDictation();
        d.finishChain();
        d.runner.btVPokClick(); // Next
        EXPECT_EQ(d.runner.step(), c.afterNext);
        EXPECT_EQ(sink.seen.size(), 1u) << "going on judges nothing more";
        if (c.afterNext == DrillStep::Dictate) {
            EXPECT_TRUE(d.view.dictationOpen);
            EXPECT_FALSE(d.view.dictationResult) << "the box opens empty again";
            EXPECT_EQ(d.runner.dictationReplays(), 0);
        } else {
            EXPECT_FALSE(d.view.dictationOpen);
        }
    }
}

// Enter before anything of the sentence was heard checks nothing.
TEST(DictationDrill, NoCheckBeforeTheSoundIsHeard) {
    Drill d;
    Judgements sink;
    d.runner.setJudgementSink(&sink);
    d.player.heardAtOnce = false;
    d.setLessons({dictation(1)});
    d.runner.btVPokClick();
    d.view.typed = "sentence 1";
    d.runner.btVPokClick(); // the sound has not begun
    EXPECT_EQ(d.runner.step(), DrillStep::Dictate);
    EXPECT_TRUE(sink.seen.empty());
    d.player.hear();
    d.runner.btVPokClick();
    EXPECT_EQ(d.runner.step(), DrillStep::Checked);
    ASSERT_EQ(sink.seen.size(), 1u);
}

// Outside a dictation the replay does nothing.
TEST(DictationDrill, ReplayOnlyInADictation) {
    Drill d;
    TLesson plain = sentenceLesson(0);
    plain.Qov = plain.Aen = true;
    d.setLessons({plain});
    d.runner.btVPokClick();
    d.finishChain();
    const size_t before = d.plays();
    d.runner.replayDictation();
    EXPECT_EQ(d.plays(), before);
}

// Whatever takes the drill away from the dictation closes its box.
TEST(DictationDrill, LeavingClosesTheBox) {
    struct Case {
        const char* name;
        void (*act)(Drill&);
    } cases[] = {
        {"back at the start", [](Drill& d) { d.runner.lsnBackToTop(); }},
        {"a lesson loaded", [](Drill& d) { d.runner.lessonLoaded(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drill d;
        d.setLessons({dictation(0)});
        d.runner.btVPokClick();
        ASSERT_TRUE(d.view.dictationOpen);
        c.act(d);
        EXPECT_FALSE(d.view.dictationOpen);
    }
}

// The random quiz asks a dictation when the setting says so.
TEST(DictationDrill, QuizAsksADictationFromTheSetting) {
    Drill d;
    d.settings.order = LessonOrder::Random;
    d.settings.dictation = true;
    d.setLessons({sentenceLesson(0)});
    d.runner.btVPokClick();
    EXPECT_TRUE(d.m.LsnCur.Qdc);
    EXPECT_EQ(d.runner.step(), DrillStep::Dictate);
    EXPECT_TRUE(d.view.dictationOpen);
}

} // namespace
} // namespace svk::test
