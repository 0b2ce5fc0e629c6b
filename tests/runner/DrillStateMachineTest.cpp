// The drill's step change as a table: a step, an event, the settings and the
// lesson in, the next step with its sounds, texts and buttons out.
#include "runner/DrillStateMachine.h"

#include <gtest/gtest.h>

#include <string>

namespace svk {
namespace {

using Level = DrillActions::Level;

// A sentence asked overlapped and answered in English, with no guide.
TLesson plainLesson() {
    TLesson l;
    l.tp = kTypeSentence;
    l.Qov = true;
    l.Aen = true;
    return l;
}

struct Case {
    const char* name;
    DrillStep from;
    DrillEvent event;
    void (*setup)(LessonSettings&, TLesson&) = nullptr;
    bool hasNext = true;
    // What comes out.
    DrillStep to = DrillStep::NoLesson;
    int32_t play = 0;
    const char* ok = nullptr;
    bool notJudges = true;
    GuideText guide = GuideText::Keep;
    MemoText question{}, answer{};
    bool grey = false, clear = false;
    Level level = Level::Keep;
    LessonMove move = LessonMove::Stay;
    LessonPick pick = LessonPick::None;
};

void guided(TLesson& l) {
    l.lsEx = true;
    l.lsNo = 1;
}

constexpr int32_t kGuideWithPause = kFlagGuide | kFlagGuidePause;
constexpr DrillEvent kOk = DrillEvent::Ok, kNot = DrillEvent::Not,
                     kChosen = DrillEvent::LessonChosen;

const Case kCases[] = {
    // Starting a lesson: pick it, then carry on once it is in place.
    {.name = "start picks lesson LsnNw",
     .from = DrillStep::Ready,
     .event = kOk,
     .to = DrillStep::Guide,
     .pick = LessonPick::Ordered},
    {.name = "start with nothing run yet",
     .from = DrillStep::NoLesson,
     .event = kOk,
     .to = DrillStep::Guide,
     .pick = LessonPick::Ordered},
    {.name = "random start draws a quiz",
     .from = DrillStep::Ready,
     .event = kOk,
     .setup = [](LessonSettings& s, TLesson&) { s.order = LessonOrder::Random; },
     .to = DrillStep::Guide,
     .pick = LessonPick::Quiz},
    {.name = "plain lesson asks and waits before the answer",
     .from = DrillStep::Guide,
     .event = kChosen,
     .to = DrillStep::Answer,
     .play = kFlagQuestionOverlap,
     .ok = "Answer",
     .notJudges = false,
     .guide = GuideText::SectionHead,
     .grey = true,
     .clear = true},
    {.name = "random quiz shows the quiz title",
     .from = DrillStep::Guide,
     .event = kChosen,
     .setup = [](LessonSettings& s, TLesson&) { s.order = LessonOrder::Random; },
     .to = DrillStep::Answer,
     .play = kFlagQuestionOverlap,
     .ok = "Answer",
     .notJudges = false,
     .guide = GuideText::Quiz,
     .grey = true,
     .clear = true},
    // The guide.
    {.name = "guide lesson plays its guide and pause first",
     .from = DrillStep::Guide,
     .event = kChosen,
     .setup = [](LessonSettings&, TLesson& l) { guided(l); },
     .to = DrillStep::Answer,
     .play = kGuideWithPause | kFlagQuestionOverlap,
     .ok = "Answer",
     .notJudges = false,
     .guide = GuideText::SectionHead,
     .grey = true,
     .clear = true},
    {.name = "guide without announcement plays no guide",
     .from = DrillStep::Guide,
     .event = kChosen,
     .setup =
         [](LessonSettings&, TLesson& l) {
             l.lsEx = true;
             l.lsNo = -1;
         },
     .to = DrillStep::Answer,
     .play = kFlagQuestionOverlap,
     .ok = "Answer",
     .notJudges = false,
     .guide = GuideText::SectionHead,
     .grey = true,
     .clear = true},
    {.name = "nextAndGuide waits before the guide",
     .from = DrillStep::Guide,
     .event = kChosen,
     .setup =
         [](LessonSettings& s, TLesson& l) {
             guided(l);
             s.nextAndGuide = true;
         },
     .to = DrillStep::Guide,
     .ok = "Guide",
     .notJudges = false},
    {.name = "nextAndGuide without guide does not wait",
     .from = DrillStep::Guide,
     .event = kChosen,
     .setup = [](LessonSettings& s, TLesson&) { s.nextAndGuide = true; },
     .to = DrillStep::Answer,
     .play = kFlagQuestionOverlap,
     .ok = "Answer",
     .notJudges = false,
     .guide = GuideText::SectionHead,
     .grey = true,
     .clear = true},
    {.name = "OK at the guide plays it",
     .from = DrillStep::Guide,
     .event = kOk,
     .setup =
         [](LessonSettings& s, TLesson& l) {
             guided(l);
             s.nextAndGuide = true;
         },
     .to = DrillStep::Answer,
     .play = kGuideWithPause | kFlagQuestionOverlap,
     .ok = "Answer",
     .guide = GuideText::SectionHead,
     .grey = true,
     .clear = true},
    {.name = "guideAndQ waits after the guide, without its pause",
     .from = DrillStep::Guide,
     .event = kChosen,
     .setup =
         [](LessonSettings& s, TLesson& l) {
             guided(l);
             s.guideAndQ = true;
         },
     .to = DrillStep::Question,
     .play = kFlagGuide,
     .ok = "Question",
     .notJudges = false,
     .guide = GuideText::SectionHead,
     .grey = true,
     .clear = true},
    {.name = "guide before a text-only question has no pause",
     .from = DrillStep::Guide,
     .event = kChosen,
     .setup =
         [](LessonSettings&, TLesson& l) {
             guided(l);
             l.Qov = false;
             l.Qen = true;
         },
     .to = DrillStep::Answer,
     .play = kFlagGuide,
     .ok = "Answer",
     .notJudges = false,
     .guide = GuideText::SectionHead,
     .question = {true, false},
     .grey = true,
     .clear = true},
    {.name = "a press passing the guide's choice plays no guide",
     .from = DrillStep::ChooseGuide,
     .event = kOk,
     .setup = [](LessonSettings&, TLesson& l) { guided(l); },
     .to = DrillStep::Answer,
     .play = kFlagQuestionOverlap,
     .ok = "Answer",
     .guide = GuideText::SectionHead,
     .grey = true,
     .clear = true},
    // The question.
    {.name = "nextAndQ waits before the question",
     .from = DrillStep::Guide,
     .event = kChosen,
     .setup = [](LessonSettings& s, TLesson&) { s.nextAndQ = true; },
     .to = DrillStep::Question,
     .ok = "Question",
     .notJudges = false,
     .guide = GuideText::SectionHead,
     .grey = true,
     .clear = true},
    {.name = "nextAndQ does not wait before a question without parts",
     .from = DrillStep::Guide,
     .event = kChosen,
     .setup =
         [](LessonSettings& s, TLesson& l) {
             s.nextAndQ = true;
             l.Qov = false;
         },
     .to = DrillStep::Answer,
     .ok = "Answer",
     .notJudges = false,
     .guide = GuideText::SectionHead,
     .grey = true,
     .clear = true},
    {.name = "question in both languages and every sound",
     .from = DrillStep::Question,
     .event = kOk,
     .setup = [](LessonSettings&, TLesson& l) { l.Qen = l.Qjp = l.Qnm = l.Qrp = true; },
     .to = DrillStep::Answer,
     .play = kFlagQuestionOverlap | kFlagQuestionNormal | kFlagQuestionSilent,
     .ok = "Answer",
     .question = {true, true}},
    {.name = "without qAndA the answer follows at once",
     .from = DrillStep::Question,
     .event = kOk,
     .setup = [](LessonSettings& s, TLesson&) { s.qAndA = false; },
     .to = DrillStep::Judge,
     .play = kFlagQuestionOverlap | kFlagAnswered,
     .ok = "OK",
     .answer = {true, false},
     .level = Level::Hide},
    {.name = "a lesson without answer parts goes to the judgement",
     .from = DrillStep::Question,
     .event = kOk,
     .setup = [](LessonSettings&, TLesson& l) { l.Aen = false; },
     .to = DrillStep::Judge,
     .play = kFlagQuestionOverlap | kFlagAnswered,
     .ok = "OK",
     .level = Level::Hide},
    {.name = "a guide-pause part asks nothing but answers",
     .from = DrillStep::Question,
     .event = kOk,
     .setup =
         [](LessonSettings& s, TLesson& l) {
             s.qAndA = false;
             l.tp = kPartGuidePause;
         },
     .to = DrillStep::Judge,
     .play = kFlagAnswered,
     .ok = "OK",
     .answer = {true, false},
     .level = Level::Hide},
    {.name = "a guide part neither asks nor answers",
     .from = DrillStep::Question,
     .event = kOk,
     .setup =
         [](LessonSettings& s, TLesson& l) {
             s.qAndA = false;
             l.tp = kPartGuide;
         },
     .to = DrillStep::Judge,
     .play = kFlagAnswered,
     .ok = "OK",
     .level = Level::Hide},
    // The answer.
    {.name = "answer texts and sounds",
     .from = DrillStep::Answer,
     .event = kOk,
     .setup = [](LessonSettings&, TLesson& l) { l.Ajp = l.Aov = l.Anm = l.Arp = true; },
     .to = DrillStep::Judge,
     .play = kFlagAnswerOverlap | kFlagAnswerNormal | kFlagAnswerSilent | kFlagAnswered,
     .ok = "OK",
     .answer = {true, true},
     .level = Level::Hide},
    // The judgement.
    {.name = "Not asks the same question again",
     .from = DrillStep::Judge,
     .event = kNot,
     .setup = [](LessonSettings&, TLesson& l) { guided(l); },
     .to = DrillStep::Answer,
     .play = kFlagQuestionOverlap,
     .ok = "Answer",
     .guide = GuideText::SectionHead,
     .grey = true,
     .clear = true},
    {.name = "Not without notAndAgain moves on",
     .from = DrillStep::Judge,
     .event = kNot,
     .setup = [](LessonSettings& s, TLesson&) { s.notAndAgain = false; },
     .to = DrillStep::Guide,
     .grey = true,
     .clear = true,
     .move = LessonMove::Advance,
     .pick = LessonPick::Ordered},
    {.name = "okAndNext waits with Next",
     .from = DrillStep::Judge,
     .event = kOk,
     .setup = [](LessonSettings& s, TLesson&) { s.okAndNext = true; },
     .to = DrillStep::Next,
     .ok = "Next",
     .grey = true,
     .level = Level::Show},
    {.name = "okAndNext after Not without notAndAgain",
     .from = DrillStep::Judge,
     .event = kNot,
     .setup =
         [](LessonSettings& s, TLesson&) {
             s.okAndNext = true;
             s.notAndAgain = false;
         },
     .to = DrillStep::Next,
     .ok = "Next",
     .grey = true,
     .level = Level::Show},
    {.name = "OK moves to the next lesson",
     .from = DrillStep::Judge,
     .event = kOk,
     .to = DrillStep::Guide,
     .grey = true,
     .clear = true,
     .move = LessonMove::Advance,
     .pick = LessonPick::Ordered},
    {.name = "OK at the last lesson goes back to the top",
     .from = DrillStep::Judge,
     .event = kOk,
     .hasNext = false,
     .to = DrillStep::Ready,
     .grey = true,
     .clear = true,
     .move = LessonMove::BackToTop},
    {.name = "the random quiz never ends",
     .from = DrillStep::Judge,
     .event = kOk,
     .setup = [](LessonSettings& s, TLesson&) { s.order = LessonOrder::Random; },
     .hasNext = false,
     .to = DrillStep::Guide,
     .grey = true,
     .clear = true,
     .pick = LessonPick::Quiz},
    {.name = "Next moves to the next lesson",
     .from = DrillStep::Next,
     .event = kOk,
     .to = DrillStep::Guide,
     .clear = true,
     .move = LessonMove::Advance,
     .pick = LessonPick::Ordered},
    {.name = "Next at the last lesson goes back to the top",
     .from = DrillStep::Next,
     .event = kOk,
     .hasNext = false,
     .to = DrillStep::Ready,
     .clear = true,
     .move = LessonMove::BackToTop},
};

TEST(DrillStateMachine, StepsSoundsTextsAndButtons) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LessonSettings settings;
        TLesson lesson = plainLesson();
        if (c.setup) c.setup(settings, lesson);
        const DrillTransition t = next(c.from, c.event, {settings, lesson, c.hasNext});
        const DrillActions& a = t.actions;
        EXPECT_EQ(t.step, c.to);
        EXPECT_EQ(a.play, c.play);
        EXPECT_EQ(std::string(a.ok ? a.ok : "-"), std::string(c.ok ? c.ok : "-"));
        EXPECT_EQ(a.notJudges, c.notJudges);
        EXPECT_EQ(a.guide, c.guide);
        EXPECT_EQ(a.question, c.question);
        EXPECT_EQ(a.answer, c.answer);
        EXPECT_EQ(a.greyMemos, c.grey);
        EXPECT_EQ(a.clearMemos, c.clear);
        EXPECT_EQ(a.levelPanel, c.level);
        EXPECT_EQ(a.move, c.move);
        EXPECT_EQ(a.pick, c.pick);
    }
}

} // namespace
} // namespace svk
