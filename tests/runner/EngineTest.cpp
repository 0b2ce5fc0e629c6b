// The step engine: presses through the drill states, the sound chain and its
// completions, the random quiz and the level scaling.
#include "DrillFixture.h"

#include <set>

namespace svk::test {
namespace {

// The fake mixer's byte length for sentence 2, the element of guidedOverlapLesson, reused wherever
// a request holds exactly one sentence-2 sound.
const uint32_t kSn2 = FakeMixer::length(kTypeSentence, 2);

// Sentence 2 with announcement 1 and the guide text "Listen well", asked overlapped and answered
// in English.
TLesson guidedOverlapLesson() {
    TLesson l = guideLesson(2, 1, "Listen well");
    l.Qov = true;
    l.Aen = true;
    return l;
}

// The second lesson has no guide. So after OK the next question plays without a guide sound, which
// the last check confirms.
TEST(Engine, DefaultSettingsWalkPressByPress) {
    Drill d;
    TLesson second = sentenceLesson(3);
    second.Qov = second.Aen = true;
    d.setLessons({guidedOverlapLesson(), second});
    EXPECT_EQ(d.view.ok, "Start");
    EXPECT_EQ(d.view.notCap, "");

    // First press: guide text, guide sound with its pause, then the question.
    d.runner.btVPokClick();
    EXPECT_EQ(d.view.guide, "Listen well");
    EXPECT_EQ(d.view.ok, "Answer");
    EXPECT_EQ(d.view.notCap, "Not");
    EXPECT_EQ(d.view.position, " 1/1");
    ASSERT_EQ(d.plays(), 1u);
    // The whole chain goes out as one request. Each completion then drops one bit, so the request
    // after the guide carries 2 + 4.
    EXPECT_EQ(d.lastFlags(), 1 + 2 + 4);
    EXPECT_EQ(d.player.requests[0].bytes,
              FakeMixer::length(40, 1) + d.gap(0.1) + d.gap(0.5)); // span, interval, pause
    EXPECT_EQ(d.view.okPanel, kPanelGrey);
    EXPECT_EQ(d.view.face, FacePicture::None);

    // The completion reaches lsnSoundDone, which requests the question through the proc-function
    // path and shows the ear while it plays.
    d.player.completeNext();
    ASSERT_EQ(d.plays(), 2u);
    EXPECT_EQ(d.lastFlags(), 2 + 4);
    EXPECT_TRUE(d.player.requests[1].byProcFunc);
    EXPECT_EQ(d.view.face, FacePicture::Ear);
    EXPECT_TRUE(d.mixer.calls.back().fg);
    // After the question is requested, the element panel's overlap and sentence number are 50 and
    // 2, the lesson's values.
    EXPECT_EQ(d.m.EOvlp, 50.0); // the panel follows the drill's element
    EXPECT_EQ(d.m.ESnNw, 2);

    // Once the chain ends, OK turns green but Not stays grey: the learner can ask for the answer
    // but not judge yet.
    d.player.completeNext();
    EXPECT_EQ(d.view.okPanel, kPanelGreen);
    EXPECT_EQ(d.view.notPanel, kPanelGrey);
    EXPECT_EQ(d.view.face, FacePicture::None);

    // Second press: the English answer, nothing to play, both panels green.
    d.runner.btVPokClick();
    EXPECT_EQ(d.view.answer, "Sentence 2\r\n");
    EXPECT_EQ(d.view.answerColor, kMemoWhite);
    EXPECT_EQ(d.view.ok, "OK");
    EXPECT_FALSE(d.view.levelPanelVisible);
    EXPECT_EQ(d.plays(), 2u);
    EXPECT_EQ(d.view.okPanel, kPanelGreen);
    EXPECT_EQ(d.view.notPanel, kPanelGreen);

    // Not asks again: the overlapped question without the guide sound.
    d.runner.btVPnotClick();
    EXPECT_EQ(d.view.ok, "Answer");
    EXPECT_EQ(d.view.answer, "");
    EXPECT_EQ(d.view.answerColor, kMemoGrey);
    EXPECT_EQ(d.lastFlags(), 4);
    EXPECT_EQ(d.player.requests.back().bytes, kSn2 + d.gap(0.1));
    d.finishChain();
    d.runner.btVPokClick(); // answer
    EXPECT_EQ(d.view.ok, "OK");

    // OK moves to the next lesson and runs it at once.
    d.runner.btVPokClick();
    EXPECT_EQ(d.m.LsnNw, 1);
    EXPECT_EQ(d.m.LsnCur.no, 3);
    EXPECT_EQ(d.view.ok, "Answer");
    EXPECT_EQ(d.lastFlags(), 4);
}

// Each value is the one before it with one bit cleared: 367 to 366 drops 1, 366 to 362 drops 4,
// 362 to 354 drops 8 and 354 to 322 drops 32. The chain therefore takes five completions.
TEST(Engine, FiveSoundChainClearsOneBitPerCompletion) {
    Drill d;
    // With qAndA off the answer parts join the question's chain, so OK is offered at once.
    d.settings.qAndA = false;
    TLesson l = guidedOverlapLesson();
    l.Aen = false;
    l.Qnm = l.Aov = l.Anm = true;
    d.setLessons({l});

    d.runner.btVPokClick();
    EXPECT_EQ(d.view.ok, "OK");
    EXPECT_EQ(d.finishChain(), (std::vector<int32_t>{367, 366, 362, 354, 322}));
    EXPECT_EQ(d.view.okPanel, kPanelGreen);
    EXPECT_EQ(d.view.notPanel, kPanelGreen);
    EXPECT_EQ(d.view.face, FacePicture::None);
    // guide, then overlapped / plain question, overlapped / plain answer
    std::vector<bool> fgs;
    // counts() keeps only the sizing passes, one per part, in the order they were mixed.
    for (const MixCall& c : d.mixer.counts())
        fgs.push_back(c.fg);
    EXPECT_EQ(fgs, (std::vector<bool>{false, true, false, true, false}));
}

// The silent turn is mixed muted and shows the mouth. Its completion moves the chain to the normal
// answer, which is mixed with sound and shows the ear.
TEST(Engine, SilentPartsShowTheMouthAndMixMuted) {
    Drill d;
    d.settings.qAndA = false;
    TLesson l = sentenceLesson(1);
    l.Qrp = l.Anm = true;
    d.setLessons({l});
    d.runner.btVPokClick();
    EXPECT_EQ(d.lastFlags(), 16 + 64 + 256);
    EXPECT_EQ(d.view.face, FacePicture::Mouth);
    EXPECT_TRUE(d.mixer.calls.back().mute);
    d.player.completeNext();
    EXPECT_EQ(d.view.face, FacePicture::Ear);
    EXPECT_FALSE(d.mixer.calls.back().mute);
}

// notAndAgain is off, so Not judges without asking again. okAndNext then waits with the level
// panel and the Next caption, playing nothing until Next is pressed.
TEST(Engine, OkAndNextWaitsWithNextAfterTheJudgement) {
    Drill d;
    d.settings.okAndNext = true;
    d.settings.notAndAgain = false;
    TLesson l = sentenceLesson(0);
    l.Qov = l.Aen = true;
    d.setLessons({l, sentenceLesson(1)});
    d.runner.btVPokClick();
    d.runner.btVPokClick();
    EXPECT_FALSE(d.view.levelPanelVisible);
    size_t before = d.plays();
    d.runner.btVPnotClick(); // judged wrong, not asked again
    EXPECT_EQ(d.view.ok, "Next");
    EXPECT_TRUE(d.view.levelPanelVisible);
    EXPECT_EQ(d.runner.step(), DrillStep::Next);
    EXPECT_EQ(d.plays(), before);
    d.runner.btVPokClick();
    EXPECT_EQ(d.m.LsnNw, 1);
}

// The first request is the span plus the interval only, with no gap(0.5) pause. The question waits
// for the Question press.
TEST(Engine, GuideAndQPlaysTheGuideAloneWithoutItsPause) {
    Drill d;
    d.settings.guideAndQ = true;
    d.setLessons({guidedOverlapLesson()});
    d.runner.btVPokClick();
    EXPECT_EQ(d.view.ok, "Question");
    EXPECT_EQ(d.lastFlags(), 1);
    EXPECT_EQ(d.player.requests[0].bytes, FakeMixer::length(40, 1) + d.gap(0.1));
    d.finishChain();
    EXPECT_EQ(d.plays(), 1u);
    d.runner.btVPokClick();
    EXPECT_EQ(d.lastFlags(), 4);
    EXPECT_EQ(d.view.ok, "Answer");
}

// The first press only shows Guide. The second plays the guide, pause and question chain.
// setStep(Next) stands for a judged lesson; the second lesson has no guide, so nextAndQ makes the
// drill wait with Question.
TEST(Engine, WaitsBeforeTheGuideAndBeforeAQuestionWithoutGuide) {
    Drill d;
    d.settings.nextAndGuide = true;
    d.settings.nextAndQ = true;
    TLesson plain = sentenceLesson(0);
    plain.Qov = true;
    d.setLessons({guidedOverlapLesson(), plain});
    d.runner.btVPokClick();
    EXPECT_EQ(d.view.ok, "Guide");
    EXPECT_EQ(d.plays(), 0u);
    d.runner.btVPokClick();
    EXPECT_EQ(d.lastFlags(), 7);
    d.runner.setStep(DrillStep::Next); // judged
    d.runner.btVPokClick();
    EXPECT_EQ(d.m.LsnNw, 1);
    EXPECT_EQ(d.view.ok, "Question");
}

// With lsNo at -1 the guide text is still shown, but the single request holds only the question
// bits.
TEST(Engine, GuideWithoutAnnouncementShowsTheTextOnly) {
    Drill d;
    TLesson l = guidedOverlapLesson();
    l.lsNo = -1;
    d.setLessons({l});
    d.runner.btVPokClick();
    EXPECT_EQ(d.view.guide, "Listen well");
    ASSERT_EQ(d.plays(), 1u);
    EXPECT_EQ(d.lastFlags(), 4);
}

// Each repetition is followed by its own interval. With 176400 bytes a second, 0.25 s is 44100
// bytes added after every sentence-2 sound.
TEST(Engine, RepeatedElementIsFollowedByTheIntervalEachTime) {
    Drill d;
    d.m.DorIntv = 0.25;
    TLesson l = sentenceLesson(2);
    l.tm = 3;
    l.Qnm = true;
    d.setLessons({l});
    d.runner.btVPokClick();
    const uint32_t step = kSn2 + d.gap(0.25);
    ASSERT_EQ(d.plays(), 1u);
    EXPECT_EQ(d.player.requests[0].bytes, 3 * step);
    std::vector<uint32_t> countAt, setAt;
    // The sizing pass and the writing pass must place the repetitions at the same offsets. Each
    // offset is the previous return value, since the mixer returns ofs plus the element length.
    for (const MixCall& c : d.mixer.calls)
        (c.set ? setAt : countAt).push_back(c.ofs);
    EXPECT_EQ(countAt, (std::vector<uint32_t>{0, step, 2 * step}));
    EXPECT_EQ(setAt, countAt);
}

// lsnGoto(1) starts at the last lesson. The two presses bring it to the judgement, and OK returns
// to Ready at lesson 0 after exactly one stop of the player.
TEST(Engine, LastLessonJudgedGoesBackToStart) {
    Drill d;
    TLesson l = sentenceLesson(4);
    l.Qov = l.Aen = true;
    d.setLessons({sentenceLesson(0), l});
    d.runner.lsnGoto(1);
    d.runner.btVPokClick();
    d.runner.btVPokClick();
    int stops = d.player.stopCount;
    d.runner.btVPokClick();
    EXPECT_EQ(d.view.ok, "Start");
    EXPECT_EQ(d.view.notCap, "");
    EXPECT_EQ(d.m.LsnNw, 0);
    EXPECT_EQ(d.runner.step(), DrillStep::Ready);
    EXPECT_EQ(d.view.position, " 1/1");
    EXPECT_EQ(d.player.stopCount, stops + 1);
    // Not with an empty caption does nothing but set the level letter.
    d.runner.sk2LvCr = u'H';
    d.runner.btVPnotClick();
    EXPECT_EQ(d.runner.step(), DrillStep::Ready);
    EXPECT_EQ(d.runner.sk2LvCr, u'M');
}

// A completion carrying 1024 returns 1 and leaves the requests, captions, panels, face, step and
// lesson number as they were before it.
TEST(Engine, ElementPanelCompletionChangesNothing) {
    Drill d;
    TLesson l = guidedOverlapLesson();
    d.setLessons({l});
    d.runner.btVPokClick();
    StateView before = d.view;
    TDorBase model = d.m;
    const DrillStep step = d.runner.step();
    size_t plays = d.plays();
    EXPECT_EQ(d.runner.lsnSoundDone(1024), 1);
    EXPECT_EQ(d.plays(), plays);
    EXPECT_EQ(d.view.ok, before.ok);
    EXPECT_EQ(d.view.okPanel, before.okPanel);
    EXPECT_EQ(d.view.notPanel, before.notPanel);
    EXPECT_EQ(d.view.face, before.face);
    EXPECT_EQ(d.runner.step(), step);
    EXPECT_EQ(d.m.LsnNw, model.LsnNw);
}

// With no part asked there is nothing to play or wait for, so Start goes straight to the judgement
// with both panels green.
TEST(Engine, LessonWithoutPartsStopsAtTheJudgement) {
    Drill d;
    d.setLessons({sentenceLesson(0)});
    d.runner.btVPokClick();
    EXPECT_EQ(d.view.ok, "OK");
    EXPECT_EQ(d.view.notCap, "Not");
    EXPECT_EQ(d.plays(), 0u);
    EXPECT_EQ(d.view.okPanel, kPanelGreen);
    EXPECT_EQ(d.view.notPanel, kPanelGreen);
}

// The cases fit trimming both texts and joining the non-empty ones with " - ". Two blank texts
// leave the earlier guide text in place.
TEST(Engine, GuideTextJoinsTrimmedTexts) {
    struct Case {
        const char* e;
        const char* j;
        const char* shown;
    } cases[] = {
        {" Eng ", " Jpn ", "Eng - Jpn"},
        {"  Eng", "", "Eng"},
        {"", " Jpn  ", "Jpn"},
        {"  ", "", "kept"},
    };
    for (const Case& c : cases) {
        Drill d;
        d.view.guide = "kept";
        d.runner.showGuideText(c.e, c.j);
        EXPECT_EQ(d.view.guide, c.shown) << c.e << "|" << c.j;
    }
}

// The cases fit rounding the byte count half to even and then cutting it down to whole frames. At
// 10 bytes a second and 4-byte frames, 0.625 s gives 6.25, rounds to 6 and is cut to 4. 0.75 s
// gives 7.5, which rounds to 8, already whole. Negative seconds give 0.
TEST(Engine, GapsAreWholeFramesRoundedHalfToEven) {
    struct Case {
        uint32_t perSecond;
        uint16_t align;
        double seconds;
        uint32_t bytes;
    } cases[] = {
        {176400, 4, 0.1, 17640}, {10, 1, 0.25, 2},  {10, 1, 0.75, 8},
        {10, 4, 0.75, 8},        {10, 4, 0.625, 4}, {10, 4, -1.0, 0},
    };
    for (const Case& c : cases) {
        Drill d;
        d.m.getDataFormat.nAvgBytesPerSec = c.perSecond;
        d.m.getDataFormat.nBlockAlign = c.align;
        EXPECT_EQ(d.gap(c.seconds), c.bytes) << c.perSecond << " " << c.seconds;
    }
}

// ------------------------------------------------------------- random quiz

struct QuizDraw {
    int32_t tp, no;
    double ov;
};

// Each draw first puts the runner back at Ready, then records the tp, no and ov that
// lsnAdvance(true) leaves in LsnCur.
std::vector<QuizDraw> drawQuizzes(Drill& d, int count) {
    std::vector<QuizDraw> out;
    for (int i = 0; i < count; ++i) {
        d.runner.setStep(DrillStep::Ready);
        d.runner.lsnAdvance(true);
        out.push_back({d.m.LsnCur.tp, d.m.LsnCur.no, d.m.LsnCur.ov});
    }
    return out;
}

// The fixture's StdRandom has a fixed seed, so the 200 draws are the same on every run. The set
// check proves each of the five sentences was drawn at least once.
TEST(RandomQuiz, DefaultsDrawWholeSentencesFromAll) {
    Drill d;
    d.settings.order = LessonOrder::Random;
    d.setLessons({sentenceLesson(0)});
    std::set<int32_t> seen;
    for (const QuizDraw& q : drawQuizzes(d, 200)) {
        EXPECT_EQ(q.tp, kTypeSentence);
        EXPECT_GE(q.ov, 20.0);
        EXPECT_LT(q.ov, 80.0);
        seen.insert(q.no);
    }
    EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(d.view.guide, "Quiz(Random)");
    EXPECT_EQ(d.view.position, "-");
    // A quiz never moves LsnNw and shows "-" for the position.
    EXPECT_EQ(d.m.LsnNw, 0);
    EXPECT_TRUE(d.m.LsnCur.fg);
    EXPECT_EQ(d.m.LsnCur.tm, 1);
    EXPECT_EQ(d.lastFlags(), 4); // question: the overlapped sound

    d.settings.guideLanguage = GuideLanguage::Japanese;
    drawQuizzes(d, 1);
    EXPECT_EQ(d.view.guide, kQuizRandomJpn);
}

TEST(RandomQuiz, KindsAndRanges) {
    struct Case {
        const char* name;
        bool inAll;
        std::vector<const char*> ticked;
        std::set<int32_t> kinds;
        int32_t lowNo, highNo; // every drawn number lies in [low, high]
    } cases[] = {
        {"all kinds from all",
         true,
         {"RandomWord", "RandomCollocation", "RandomPhrase", "RandomClause", "RandomSentence"},
         {2, 3, 4, 5, 6},
         0,
         14},
        {"nothing ticked from all: a word", true, {}, {2}, 0, 14},
        {"words of sentence 4", false, {"RandomWord"}, {2}, 12, 14},
        {"nothing ticked in sentence 4: its words", false, {}, {2}, 12, 14},
        {"all kinds in sentence 4",
         false,
         {"RandomWord", "RandomCollocation", "RandomPhrase", "RandomClause", "RandomSentence"},
         {2, 3, 4, 5, 6},
         4,
         14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drill d;
        d.settings.order = LessonOrder::Random;
        d.settings.range = c.inAll ? RandomRange::All : RandomRange::InSentence;
        // The sentence kind is cleared first, so only the kinds ticked by the case count.
        // setSettingFlag returns true only for a name it knows.
        d.settings.kinds.sentence = false;
        for (const char* t : c.ticked)
            ASSERT_TRUE(setSettingFlag(d.settings, t, true));
        d.setLessons({sentenceLesson(0)});
        // The sentence used by the InSentence range. In that range every kind but words must be
        // element 4, and the position shows it one-based as "5 / 5".
        d.runner.rndSnNo = 4;
        std::set<int32_t> kinds;
        for (const QuizDraw& q : drawQuizzes(d, 300)) {
            kinds.insert(q.tp);
            EXPECT_GE(q.no, c.lowNo);
            EXPECT_LE(q.no, c.highNo);
            if (!c.inAll && q.tp != kTypeWord) {
                EXPECT_EQ(q.no, 4);
            }
        }
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(d.view.position, c.inAll ? "-" : "5 / 5");
    }
}

// The typed limits are parsed as text. Reversed limits are swapped, an unparsable pair falls back
// to 20 to 80, and values outside 0 to 100 are kept as typed.
TEST(RandomQuiz, OverlapRangeIsUsedAsTyped) {
    struct Case {
        const char* min;
        const char* max;
        double low, high;
    } cases[] = {
        {"30", "40", 30.0, 40.0},
        {"70", "30", 30.0, 70.0}, // reversed: between the two all the same
        {"abc", "", 20.0, 80.0},
        {"-10", "150", -10.0, 150.0},
    };
    for (const Case& c : cases) {
        Drill d;
        d.settings.order = LessonOrder::Random;
        d.settings.overlapMin = c.min;
        d.settings.overlapMax = c.max;
        d.setLessons({sentenceLesson(0)});
        for (const QuizDraw& q : drawQuizzes(d, 100)) {
            EXPECT_GE(q.ov, c.low) << c.min << ".." << c.max;
            EXPECT_LE(q.ov, c.high) << c.min << ".." << c.max;
        }
    }
}

// Not re-asks the element just drawn with the same tp, no and overlap rather than drawing again.
TEST(RandomQuiz, NotAsksTheSameElementWithTheSameOverlap) {
    Drill d;
    d.settings.order = LessonOrder::Random;
    d.setLessons({sentenceLesson(0)});
    d.runner.btVPokClick(); // question
    TLesson asked = d.m.LsnCur;
    d.runner.btVPokClick(); // answer
    d.runner.btVPnotClick();
    EXPECT_EQ(d.m.LsnCur.tp, asked.tp);
    EXPECT_EQ(d.m.LsnCur.no, asked.no);
    EXPECT_EQ(d.m.LsnCur.ov, asked.ov);
    EXPECT_EQ(d.view.ok, "Answer");
    EXPECT_EQ(d.lastFlags(), 4);
}

// WdL above WdH leaves sentence 0 without words, and the sentence kind is off, so the draw finds
// nothing and sets kTypeNone. The out-of-range rndSnNo of 99 is reset to 0 first.
TEST(RandomQuiz, NothingToDrawPlaysNothingAndWaitsAtTheJudgement) {
    Drill d;
    d.settings.order = LessonOrder::Random;
    d.settings.range = RandomRange::InSentence;
    d.setLessons({});
    d.m.ESn()[0].WdL() = -1; // a sentence without words
    d.m.ESn()[0].WdH() = -2;
    d.settings.kinds.sentence = false;
    d.runner.rndSnNo = 99; // from a file that had more sentences: sentence 0
    d.runner.btVPokClick();
    EXPECT_EQ(d.runner.rndSnNo, 0);
    EXPECT_EQ(d.view.position, "1 / 5");
    EXPECT_EQ(d.m.LsnCur.tp, kTypeNone);
    EXPECT_EQ(d.view.ok, "Answer");
    d.runner.btVPokClick();
    EXPECT_EQ(d.view.ok, "OK");
    EXPECT_EQ(d.plays(), 0u);
}

// ------------------------------------------------------------ level scaling

TEST(LevelScaling, OnlyOverlappedYesNoSoundsInsideTheRange) {
    // Only an overlapped Yes/No sound at 60 is scaled: H gives 80 and L gives 30, while M keeps
    // 60. An overlap of 0 or 100, or Qyn off, is mixed unchanged.
    struct Case {
        bool qyn;
        double ov;
        char16_t level;
        double mixed;
    } cases[] = {
        {true, 60, u'H', 80}, {true, 60, u'L', 30},   {true, 60, u'M', 60},
        {true, 0, u'H', 0},   {true, 100, u'L', 100}, {false, 60, u'H', 60},
    };
    for (const Case& c : cases) {
        Drill d;
        TLesson l = sentenceLesson(1);
        l.Qyn = c.qyn;
        l.Qov = true;
        l.ov = c.ov;
        d.m.LsnCur = l;
        d.runner.sk2LvCr = c.level;
        // The call sizes one element directly, without a drill step, so the last mixer call holds
        // the overlap exactly as scaled.
        d.runner.lsnSound(SoundMode::Count, 0, -1, true, false, kPartElement, false);
        ASSERT_FALSE(d.mixer.calls.empty());
        EXPECT_EQ(d.mixer.calls.back().ov, c.mixed) << c.qyn << " " << c.ov;
    }
    // The plain sound of the same lesson is not scaled either.
    Drill d;
    TLesson l = sentenceLesson(1);
    l.Qyn = l.Qov = true;
    l.ov = 60;
    d.m.LsnCur = l;
    d.runner.sk2LvCr = u'H';
    d.runner.lsnSound(SoundMode::Count, 0, -1, false, false, kPartElement, false);
    EXPECT_EQ(d.mixer.calls.back().ov, 60);
}

// A Japanese-text form on an element without Japanese shows the English with
// the note; a lesson whose Japanese text is the English copied in (made by
// earlier versions) shows it as it always did.
TEST(Engine, JapaneseFormsNoteAMissingTranslation) {
    // A blank or empty Japanese text shows the English followed by the note. A Japanese text equal
    // to the English is shown as it stands, without the note.
    const std::string note = std::string(kNoTranslationJpn) + "\r\n";
    struct Case {
        const char* jpn;
        bool en, jp;
        std::string shown;
    } cases[] = {
        {"Bun 2", false, true, "Bun 2\r\n"},           // a translation
        {"Sentence 2", false, true, "Sentence 2\r\n"}, // the English copied in
        {"", false, true, "Sentence 2\r\n" + note},    // none
        {"  ", true, true, "Sentence 2\r\n" + note},   // none, the English asked too
        {"", true, false, "Sentence 2\r\n"},           // only the English asked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.jpn + "] en " + std::to_string(c.en));
        // Each case runs once as the question and once as the answer. The answer needs the second
        // press before its memo is filled.
        for (bool inAnswer : {false, true}) {
            Drill d;
            d.m.ESn()[2].Jpn = c.jpn;
            TLesson l = sentenceLesson(2);
            (inAnswer ? l.Aen : l.Qen) = c.en;
            (inAnswer ? l.Ajp : l.Qjp) = c.jp;
            d.setLessons({l});
            d.runner.btVPokClick();
            if (inAnswer) d.runner.btVPokClick();
            EXPECT_EQ(inAnswer ? d.view.answer : d.view.question, c.shown);
        }
    }
}

} // namespace
} // namespace svk::test
