// What the drill shows around its answer and at the end of a cluster: memos
// that belong to the element asked, the sentence's note, judgements only of
// what was heard, and the summary of the cluster with the next one offered.
#include "DrillFixture.h"

namespace svk::test {
namespace {

TLesson askedWithTexts(int32_t tp, int32_t no) {
    TLesson l = sentenceLesson(no);
    l.tp = tp;
    l.Qov = l.Aen = l.Ajp = true;
    return l;
}

TLesson yesNoLesson(int32_t no, bool textsInQuestion, int32_t ygo) {
    TLesson l = sentenceLesson(no);
    l.Qyn = true;
    l.Qov = !textsInQuestion;
    l.Qen = textsInQuestion;
    l.Anm = true;
    l.YnYgo = ygo;
    l.YnYstr = "Ok";
    l.YnNstr = "Again";
    return l;
}

// Whatever moved the drill, both memos hold the texts of the element asked,
// or nothing.
TEST(AnswerStep, MemosBelongToTheElementAsked) {
    struct Case {
        const char* name;
        void (*act)(Drill&);
        const char* question;
        const char* answer;
    } cases[] = {
        {"a Yes/No lesson with only sounds after another sentence's texts",
         [](Drill& d) { d.runner.ynShow(1); }, "", ""},
        {"a Yes/No lesson asking its text after another sentence's texts",
         [](Drill& d) { d.runner.ynShow(2); }, "Sentence 3", ""},
        {"another cluster picked and Start",
         [](Drill& d) {
             d.runner.lsnClstChanged(1);
             d.runner.btVPokClick();
         },
         "", ""},
        {"back at the start", [](Drill& d) { d.runner.lsnBackToTop(); }, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drill d;
        d.settings.qAndA = true;
        std::vector<TLesson> plain = {askedWithTexts(kTypeSentence, 0), yesNoLesson(2, false, 0),
                                      yesNoLesson(3, true, 1)};
        d.setClusters({plain, {yesNoLesson(4, false, 1)}}, {"A", "B"});
        d.runner.btVPokClick(); // sentence 0: question
        d.finishChain();
        d.runner.btVPokClick(); // its answer: both texts
        d.finishChain();
        ASSERT_EQ(d.view.answer, "Sentence 0\r\nBun 0\r\n");
        c.act(d);
        EXPECT_EQ(d.view.question, c.question);
        EXPECT_EQ(d.view.answer, c.answer);
    }
}

// Every drill shows the note of the sentence the element belongs to at its
// answer; the setting turns that off for ordinary drills only.
TEST(AnswerStep, NoteOfTheElementsSentenceAtTheAnswer) {
    struct Case {
        int32_t tp, no;
        bool notes;
        const char* note; // after the answer
    } cases[] = {
        {kTypeSentence, 2, true, "Comment 2"}, {kTypeClause, 3, true, "Comment 3"},
        {kTypeWord, 13, true, "Comment 4"},    {kTypeWord, 99, true, ""},
        {kTypeSentence, 2, false, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tp) + " " + std::to_string(c.no));
        Drill d;
        d.runner.setDrillNotes(c.notes);
        d.setLessons({askedWithTexts(c.tp, c.no)});
        d.view.annotation = "before";
        d.runner.btVPokClick(); // the question
        d.finishChain();
        EXPECT_EQ(d.view.annotation, "before"); // not yet: the answer carries it
        d.runner.btVPokClick();
        EXPECT_EQ(d.view.annotation, c.note);
    }
    // A Yes/No lesson shows its note with its text, with notes off too.
    Drill d;
    d.runner.setDrillNotes(false);
    d.setLessons({yesNoLesson(1, true, 1)});
    d.runner.ynShow(0);
    EXPECT_EQ(d.view.annotation, "Comment 1");
}

// A judging press before anything of the element was heard (a key held down
// runs ahead of the sound) is no judgement and does not move the drill.
TEST(AnswerStep, NoJudgementBeforeTheElementIsHeard) {
    Drill d;
    d.settings.qAndA = false;
    d.setLessons({askedWithTexts(kTypeSentence, 0), askedWithTexts(kTypeSentence, 1)});
    d.player.heardAtOnce = false;
    d.runner.btVPokClick(); // Start: question and answer, nothing heard yet
    ASSERT_EQ(d.runner.step(), DrillStep::Judge);
    d.runner.btVPokClick();
    d.runner.btVPnotClick();
    EXPECT_EQ(d.runner.step(), DrillStep::Judge);
    EXPECT_EQ(d.m.LsnNw, 0);
    d.player.hear(); // the first sample sounds: the learner may judge
    d.runner.btVPokClick();
    EXPECT_EQ(d.m.LsnNw, 1);
    EXPECT_EQ(d.runner.step(), DrillStep::Judge);
    d.runner.btVPokClick(); // lesson 1 not heard yet
    EXPECT_EQ(d.m.LsnNw, 1);
    d.finishChain(); // heard to its end, whatever the player said of its start
    d.runner.btVPokClick();
    EXPECT_EQ(d.view.ok, "Start");
}

// The last lesson of a cluster ends in a summary of the run, the next cluster
// offered; the counter counts blocks all the way.
TEST(AnswerStep, SummaryAtTheEndOfTheCluster) {
    Drill d;
    d.settings.qAndA = false;
    d.settings.notAndAgain = false;
    auto t = std::chrono::steady_clock::time_point{};
    d.runner.setClock([&t] { return t; });
    std::vector<TLesson> first = {askedWithTexts(kTypeSentence, 0),
                                  askedWithTexts(kTypeSentence, 1),
                                  askedWithTexts(kTypeSentence, 2)};
    first[1].elEx = true; // blocks [0] [1-2]
    d.setClusters({first, {askedWithTexts(kTypeSentence, 3)}}, {"First part", "Second part"});
    EXPECT_EQ(d.view.position, " 1/2");
    d.runner.btVPokClick(); // Start
    EXPECT_EQ(d.view.position, " 1/2");
    t += std::chrono::seconds(95);
    d.runner.btVPokClick();
    EXPECT_EQ(d.view.position, " 2/2");
    d.runner.btVPnotClick();
    EXPECT_TRUE(d.view.summaries.empty());
    d.runner.btVPokClick(); // the last lesson judged
    ASSERT_EQ(d.view.summaries.size(), 1u);
    const ClusterSummary& s = d.view.summaries[0];
    EXPECT_EQ(s.judged, 3);
    EXPECT_EQ(s.ok, 2);
    EXPECT_EQ(s.notOk, 1);
    EXPECT_EQ(s.seconds, 95);
    EXPECT_EQ(s.title, "First part");
    EXPECT_TRUE(s.hasNextCluster());
    EXPECT_EQ(d.view.ok, "Start");
    EXPECT_EQ(d.view.position, " 1/2");

    d.runner.startNextCluster();
    EXPECT_EQ(d.m.LsnClstNw, 1);
    EXPECT_EQ(d.view.clusterNumber, "2");
    EXPECT_EQ(d.view.ok, "Start");
    d.runner.btVPokClick();
    d.runner.btVPokClick();
    ASSERT_EQ(d.view.summaries.size(), 2u);
    EXPECT_EQ(d.view.summaries[1].judged, 1);
    EXPECT_FALSE(d.view.summaries[1].hasNextCluster());
    d.runner.startNextCluster(); // none after the last
    EXPECT_EQ(d.m.LsnClstNw, 1);
}

} // namespace
} // namespace svk::test
