// The drill's judgements and the review drill: which presses are judgements
// and what they report, judgements reaching a history store, and the review
// of a lesson with due and not-due elements run through the usual drill.
#include "DrillFixture.h"

#include "runner/ReviewDrill.h"

#include <filesystem>
#include <optional>

namespace svk::test {
namespace {

using history::ElementKind;
using history::QuestionForm;
using history::Verdict;

constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t kNow = 1768035600000; // 2026-01-10 09:00 UTC

class RecordingSink : public JudgementSink {
public:
    std::vector<DrillJudgement> seen;
    int atTop = 0;
    void judged(const DrillJudgement& j) override { seen.push_back(j); }
    void backAtTop() override { ++atTop; }
};

class ScratchDir {
public:
    ScratchDir() {
        std::string t = (std::filesystem::temp_directory_path() / "svk-review-XXXXXX").string();
        path_ = ::mkdtemp(t.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::unique_ptr<history::HistoryStore> openStore(const ScratchDir& dir) {
    history::OpenResult r = history::HistoryStore::open(dir.file("history.sqlite3"), {});
    EXPECT_EQ(r.status, history::OpenResult::Status::Opened) << r.message.full();
    return std::move(r.store);
}

// Presses of the default settings up to the answer: Start, the question
// ("Answer" waits), the answer.
void toAnswer(Drill& d) {
    d.runner.btVPokClick();
    d.finishChain();
    d.runner.btVPokClick();
    d.finishChain();
    ASSERT_EQ(d.view.ok, "OK");
    ASSERT_EQ(d.runner.step(), DrillStep::Judge);
}

TEST(Judgements, OrdinaryLessonsJudgeOnlyAtTheAnswer) {
    struct Case {
        const char* name;
        void (*flags)(TLesson&);
        DrillForm form;
    };
    const Case cases[] = {
        {"overlapped", [](TLesson& l) { l.Qov = l.Qnm = true; }, DrillForm::Overlapped},
        {"normal", [](TLesson& l) { l.Qnm = l.Qrp = true; }, DrillForm::Normal},
        {"silent", [](TLesson& l) { l.Qrp = true; }, DrillForm::Silent},
        {"text", [](TLesson& l) { l.Qjp = true; }, DrillForm::Text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drill d;
        RecordingSink sink;
        d.runner.setJudgementSink(&sink);
        std::vector<TLesson> ls = {sentenceLesson(2), sentenceLesson(3)};
        ls[1].tp = kTypeWord;
        ls[1].no = 7;
        ls[1].ov = 35.0;
        c.flags(ls[1]);
        ls[1].Anm = true;
        d.setLessons(ls);
        d.runner.lsnGoto(1);
        d.runner.btVPnotClick(); // "Not" with an empty caption: nothing
        d.runner.btVPokClick();  // the question
        d.finishChain();
        d.runner.btSkHClick(); // only a level at ordinary lessons
        EXPECT_TRUE(sink.seen.empty());
        d.view.level = 'H';
        d.runner.btVPokClick(); // the answer
        d.finishChain();
        EXPECT_TRUE(sink.seen.empty());
        d.runner.btVPnotClick(); // judged Not; asked again
        d.finishChain();
        d.runner.btVPokClick(); // the answer again
        d.finishChain();
        d.runner.btVPokClick(); // judged OK
        ASSERT_EQ(sink.seen.size(), 2u);
        EXPECT_EQ(sink.seen[0].verdict, DrillVerdict::Not);
        EXPECT_EQ(sink.seen[0].level, 'M');
        EXPECT_EQ(sink.seen[1].verdict, DrillVerdict::Ok);
        EXPECT_EQ(sink.seen[1].level, 'H');
        for (const DrillJudgement& j : sink.seen) {
            EXPECT_EQ(j.tp, kTypeWord);
            EXPECT_EQ(j.no, 7);
            EXPECT_EQ(j.lessonNo, 1);
            EXPECT_EQ(j.clusterNo, 0);
            EXPECT_EQ(j.form, c.form);
            EXPECT_EQ(j.overlapPercent, 35.0);
        }
    }
}

TEST(Judgements, YesNoButtonsJudgeTheLessonTheRunWaitsAt) {
    // Lesson 1 waits with "Ok" / "Again"; lesson 2 has no Not caption.
    auto yesNo = [](int32_t no, const std::string& yes, const std::string& notText) {
        TLesson l = sentenceLesson(no);
        l.Qyn = true;
        l.Qov = true;
        l.ov = 60.0;
        l.YnYgo = 1;
        l.YnNbk = -1;
        l.YnYstr = yes;
        l.YnNstr = notText;
        return l;
    };
    struct Case {
        const char* name;
        void (LessonRunner::*press)();
        char radio;
        DrillVerdict verdict;
        char level;
        double overlap; // played at the level before the press: M
    };
    const Case cases[] = {
        {"ok", &LessonRunner::btVPokClick, 'L', DrillVerdict::Ok, 'L', 60.0},
        {"not", &LessonRunner::btVPnotClick, 'H', DrillVerdict::Not, 'M', 60.0},
        {"again low", &LessonRunner::btSkLClick, 'H', DrillVerdict::AgainLow, 'L', 60.0},
        {"again high", &LessonRunner::btSkHClick, 'M', DrillVerdict::AgainHigh, 'H', 60.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drill d;
        RecordingSink sink;
        d.runner.setJudgementSink(&sink);
        d.setLessons({sentenceLesson(0), yesNo(4, "Ok", "Again"), yesNo(2, "Next", ""),
                      sentenceLesson(3)});
        d.runner.ynShow(1);
        d.view.level = c.radio;
        (d.runner.*c.press)();
        ASSERT_EQ(sink.seen.size(), 1u);
        EXPECT_EQ(sink.seen[0].verdict, c.verdict);
        EXPECT_EQ(sink.seen[0].level, c.level);
        EXPECT_EQ(sink.seen[0].no, 4);
        EXPECT_EQ(sink.seen[0].lessonNo, 1);
        EXPECT_EQ(sink.seen[0].form, DrillForm::Overlapped);
        EXPECT_EQ(sink.seen[0].overlapPercent, c.overlap);
    }
    // After "Again(H)" the repeat plays at 80 %, and that is what a judgement reports.
    Drill d;
    RecordingSink sink;
    d.runner.setJudgementSink(&sink);
    d.setLessons({sentenceLesson(0), yesNo(4, "Ok", "Again"), yesNo(2, "Next", "")});
    d.runner.ynShow(1);
    d.runner.btSkHClick(); // repeats lesson 1 at level H
    d.runner.btVPnotClick();
    ASSERT_EQ(sink.seen.size(), 2u);
    EXPECT_EQ(sink.seen[1].overlapPercent, 80.0);
    // A Yes/No lesson without a Not caption offers no choice: OK only moves on.
    d.runner.ynShow(2);
    d.runner.btVPokClick();
    EXPECT_EQ(sink.seen.size(), 2u);
}

TEST(Judgements, PressesReachTheStoreOnceTheLessonIsHashed) {
    ScratchDir dir;
    auto store = openStore(dir);
    Drill d;
    ReviewDrill review(d.m, d.runner);
    std::int64_t now = kNow;
    DrillHistory sink(review, [&now] { return now; });
    sink.offsetAt = [](std::int64_t) { return 540; };
    d.runner.setJudgementSink(&sink);
    sink.lessonLoaded(1);
    std::vector<TLesson> ls = {sentenceLesson(1), sentenceLesson(2)};
    for (TLesson& l : ls)
        l.Qnm = l.Anm = true;
    d.setLessons(ls);
    toAnswer(d);
    d.runner.btVPokClick(); // judged before the hash and the store are there
    now += 1000;
    sink.setStore(store.get());
    d.finishChain(); // lesson 1's question
    d.runner.btVPokClick();
    d.finishChain();
    ASSERT_EQ(d.runner.step(), DrillStep::Judge);
    d.runner.btVPnotClick();
    store->flush();
    EXPECT_TRUE(store->elementHistory({"lesson-a", ElementKind::Sentence, 1}).empty());

    sink.lessonHashed(1, "lesson-a");
    store->flush();
    auto first = store->elementHistory({"lesson-a", ElementKind::Sentence, 1});
    auto second = store->elementHistory({"lesson-a", ElementKind::Sentence, 2});
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].verdict, Verdict::Ok);
    EXPECT_EQ(first[0].judgedAtMs, kNow);
    EXPECT_EQ(first[0].utcOffsetMinutes, 540);
    EXPECT_EQ(first[0].lessonNo, 0);
    EXPECT_EQ(first[0].form, QuestionForm::Normal);
    EXPECT_EQ(second[0].verdict, Verdict::Not);
    EXPECT_EQ(second[0].lessonNo, 1);
    EXPECT_EQ(second[0].judgedAtMs, kNow + 1000);
    EXPECT_EQ(second[0].overlapPercent, 50.0);

    // A new load: its judgements wait for its own hash; an unreadable file
    // drops them.
    sink.lessonLoaded(2);
    d.runner.btVPnotClick(); // still at the answer of lesson 1: Not again
    sink.lessonHashed(2, "");
    store->flush();
    EXPECT_EQ(store->elementHistory({"lesson-a", ElementKind::Sentence, 2}).size(), 1u);
}

// A lesson with five sentences in two sections; the history says sentence 3
// is two days overdue (last asked as text), sentence 1 one day overdue (last
// asked overlapped at 40 % and missed), sentence 2 is not due, and sentences
// 0 and 4 were never judged.
struct SeededReview {
    ScratchDir dir;
    std::unique_ptr<history::HistoryStore> store = openStore(dir);
    Drill d;
    ReviewDrill review{d.m, d.runner};
    std::int64_t now = kNow;
    DrillHistory sink{review, [this] { return now; }};

    SeededReview() {
        std::vector<TLesson> ls;
        for (int i = 0; i < 5; ++i)
            ls.push_back(sentenceLesson(i));
        ls[0] = guideLesson(0, 1, "First part");
        ls[3] = guideLesson(3, 2, "Second part");
        ls[3].Qen = true; // asked as text in the file as well
        d.setLessons(ls);
        auto seed = [&](int no, Verdict v, std::int64_t at, QuestionForm f, double ov) {
            history::Judgement j;
            j.lessonId = "lesson-a";
            j.elementKind = ElementKind::Sentence;
            j.elementNo = no;
            j.lessonNo = no;
            j.form = f;
            j.overlapPercent = ov;
            j.verdict = v;
            j.judgedAtMs = at;
            store->record(j);
        };
        seed(3, Verdict::Not, kNow - 3 * kDay, QuestionForm::Text, 0);
        seed(1, Verdict::Not, kNow - 2 * kDay, QuestionForm::Overlapped, 40);
        seed(2, Verdict::Ok, kNow - kDay, QuestionForm::Overlapped, 50);
        store->flush();
        d.runner.setJudgementSink(&sink);
        sink.offsetAt = [](std::int64_t) { return 0; };
        sink.setStore(store.get());
        sink.lessonLoaded(1);
        sink.lessonHashed(1, "lesson-a");
    }

    void enterReview() {
        auto queue = store->reviewQueue("lesson-a", now, 0);
        std::vector<history::ReviewItem> origins;
        auto lessons =
            buildReviewLessons(d.m, queue.items, *store, "lesson-a", {20.0, 80.0}, &origins);
        review.enter(std::move(lessons), std::move(origins));
        d.runner.btAllBackClick();
    }
};

// A dictation reaches the history with its counts, and the review asks it
// again as a dictation.
TEST(ReviewDrill, ADictationIsKeptWithItsCountsAndAskedAgainAsOne) {
    ScratchDir dir;
    auto store = openStore(dir);
    Drill d;
    ReviewDrill review(d.m, d.runner);
    DrillHistory sink(review, [] { return kNow - 2 * kDay; });
    sink.offsetAt = [](std::int64_t) { return 0; };
    d.runner.setJudgementSink(&sink);
    sink.setStore(store.get());
    sink.lessonLoaded(1);
    sink.lessonHashed(1, "lesson-a");
    TLesson l = sentenceLesson(2);
    l.Qdc = l.Aen = true;
    d.setLessons({l});
    d.runner.btVPokClick();
    d.finishChain();
    d.runner.replayDictation();
    d.finishChain();
    d.view.typed = "sentence"; // "Sentence 2" without its number
    d.runner.btVPokClick();
    store->flush();
    const auto kept = store->elementHistory({"lesson-a", ElementKind::Sentence, 2});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].form, QuestionForm::Dictation);
    EXPECT_EQ(kept[0].verdict, Verdict::Not);
    ASSERT_TRUE(kept[0].dictation);
    EXPECT_EQ(*kept[0].dictation, (history::DictationCounts{1, 0, 1}));
    const auto queue = store->reviewQueue("lesson-a", kNow, 0);
    std::vector<history::ReviewItem> origins;
    const auto lessons =
        buildReviewLessons(d.m, queue.items, *store, "lesson-a", {20.0, 80.0}, &origins);
    ASSERT_EQ(lessons.size(), 1u);
    EXPECT_TRUE(lessons[0].Qdc);
}

TEST(ReviewDrill, AsksTheDueMemoriesLowestRecallFirstInTheirLastForm) {
    SeededReview s;
    auto queue = s.store->reviewQueue("lesson-a", kNow, 0);
    std::vector<history::ReviewItem> origins;
    auto lessons =
        buildReviewLessons(s.d.m, queue.items, *s.store, "lesson-a", {20.0, 80.0}, &origins);
    ASSERT_EQ(lessons.size(), 2u);
    struct Want {
        int32_t no;
        bool Qov, Qen;
        double ov;
        const char* guide;
    };
    // Sentence 1 missed at 40 % comes back at three quarters of it.
    const Want want[] = {{3, false, true, 50.0, "Second part"}, {1, true, false, 30.0, "First part"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lessons[i].tp, kTypeSentence);
        EXPECT_EQ(lessons[i].no, want[i].no);
        EXPECT_EQ(lessons[i].Qov, want[i].Qov);
        EXPECT_EQ(lessons[i].Qen, want[i].Qen);
        EXPECT_FALSE(lessons[i].Qnm);
        EXPECT_EQ(lessons[i].ov, want[i].ov);
        EXPECT_TRUE(lessons[i].lsEx);
        EXPECT_EQ(lessons[i].lsCmE, want[i].guide);
        EXPECT_EQ(origins[i].elementNo, want[i].no);
    }
}

TEST(ReviewDrill, RunsThroughTheUsualStepsAndGivesThePlaceBack) {
    SeededReview s;
    Drill& d = s.d;
    d.runner.lsnGoto(4); // the learner's place
    const TALesson ownLessons = d.m.Lsn;

    s.enterReview();
    ASSERT_TRUE(s.review.inPlace());
    EXPECT_EQ(s.review.total(), 2);
    EXPECT_EQ(d.view.position, " 1/2");
    EXPECT_EQ(d.view.guide, "Second part");
    EXPECT_EQ(d.lastFlags() & kFlagGuide, kFlagGuide); // the guide of its section first
    d.finishChain();
    EXPECT_EQ(d.view.question, "Sentence 3\r\n"); // asked as text
    d.runner.btVPokClick();                       // the answer
    d.finishChain();
    s.now += 5000;
    d.runner.btVPokClick(); // judged OK
    EXPECT_EQ(s.review.left(), 1);
    EXPECT_EQ(d.view.position, " 2/2");
    d.finishChain();
    // Sentence 1 asked overlapped at the proposed overlap.
    bool overlapped = false;
    for (const MixCall& c : d.mixer.calls)
        if (c.tp == kTypeSentence && c.no == 1 && c.fg) overlapped = c.ov == 30.0;
    EXPECT_TRUE(overlapped);
    d.runner.btVPokClick();
    d.finishChain();
    d.runner.btVPnotClick(); // judged Not: asked again (the drill's own rule)
    d.finishChain();
    d.runner.btVPokClick();
    d.finishChain();
    d.runner.btVPokClick(); // judged OK: the review is done
    EXPECT_EQ(s.review.left(), 0);
    EXPECT_EQ(d.view.ok, "Start");

    // Stored for the elements' own lessons, not the review's positions.
    s.store->flush();
    auto three = s.store->elementHistory({"lesson-a", ElementKind::Sentence, 3});
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[1].verdict, Verdict::Ok);
    EXPECT_EQ(three[1].lessonNo, 3);
    EXPECT_EQ(three[1].form, QuestionForm::Text);
    EXPECT_EQ(three[1].judgedAtMs, kNow + 5000);
    auto one = s.store->elementHistory({"lesson-a", ElementKind::Sentence, 1});
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[1].lessonNo, 1);
    EXPECT_EQ(one[1].overlapPercent, 30.0);
    EXPECT_EQ(s.store->reviewQueue("lesson-a", s.now, 0).dueCount, 0u);
    // The re-ask after Not stays in the log as a repeat: the Not counts.
    EXPECT_EQ(one[1].flags, 0);
    EXPECT_EQ(one[2].flags, history::kFlagRepeat);

    ASSERT_TRUE(s.review.leave());
    EXPECT_EQ(d.m.Lsn, ownLessons);
    EXPECT_EQ(d.m.LsnCt, 5);
    EXPECT_EQ(d.m.LsnNw, 4);
    EXPECT_EQ(d.m.LsnGrpCt, 2);
    EXPECT_FALSE(s.review.active());
}

TEST(ReviewDrill, PutsTheDrillAtItsStartAndGivesTheLearnersStepBack) {
    SeededReview s;
    s.d.runner.btVPokClick(); // lesson 0 has nothing to ask: straight to the judgement
    ASSERT_EQ(s.d.runner.step(), DrillStep::Judge);
    auto queue = s.store->reviewQueue("lesson-a", s.now, 0);
    s.review.enter(buildReviewLessons(s.d.m, queue.items, *s.store, "lesson-a", {}), {});
    EXPECT_EQ(s.d.runner.step(), kStepAtStart);
    ASSERT_TRUE(s.review.leave());
    EXPECT_EQ(s.d.runner.step(), DrillStep::Judge);
}

TEST(ReviewDrill, AnElementDueByEarAndByEyeIsAskedInEachForm) {
    SeededReview s;
    history::Judgement j;
    j.lessonId = "lesson-a";
    j.elementKind = ElementKind::Sentence;
    j.elementNo = 1;
    j.lessonNo = 1;
    j.form = QuestionForm::Text;
    j.verdict = Verdict::Not;
    j.judgedAtMs = kNow - 2 * kDay + 1000;
    s.store->record(j);
    s.store->flush();
    auto queue = s.store->reviewQueue("lesson-a", kNow, 0);
    std::vector<history::ReviewItem> origins;
    auto lessons =
        buildReviewLessons(s.d.m, queue.items, *s.store, "lesson-a", {20.0, 80.0}, &origins);
    ASSERT_EQ(lessons.size(), 3u);
    int byEar = 0, byEye = 0;
    for (size_t i = 0; i < lessons.size(); ++i) {
        if (lessons[i].no != 1) continue;
        if (origins[i].skill == history::Skill::Reading) {
            ++byEye;
            EXPECT_EQ(questionFormOf(lessons[i]), DrillForm::Text);
        } else {
            ++byEar;
            EXPECT_EQ(questionFormOf(lessons[i]), DrillForm::Overlapped);
        }
    }
    EXPECT_EQ(byEar, 1);
    EXPECT_EQ(byEye, 1);
}

TEST(ReviewDrill, APickedClusterEndsTheReviewWithoutTakingItBack) {
    SeededReview s;
    s.enterReview();
    s.d.runner.lsnClstChanged(0); // the learner picks a cluster meanwhile
    EXPECT_FALSE(s.review.inPlace());
    const TALesson picked = s.d.m.Lsn;
    EXPECT_TRUE(s.review.leave());
    EXPECT_EQ(s.d.m.Lsn, picked);
    EXPECT_EQ(s.d.m.LsnCt, 5);
}

TEST(ReviewDrill, NothingDueBuildsNothing) {
    SeededReview s;
    // Two days on, after reviewing, nothing is due; the next one has a time.
    auto later = s.store->reviewQueue("other-lesson", kNow, 0);
    EXPECT_EQ(later.dueCount, 0u);
    EXPECT_FALSE(later.nextDueDay.has_value());
    auto lessons = buildReviewLessons(s.d.m, later.items, *s.store, "other-lesson", {});
    EXPECT_TRUE(lessons.empty());
    s.review.enter(lessons, {});
    EXPECT_FALSE(s.review.active());
}

} // namespace
} // namespace svk::test
