// The drill's step change as a table: a step, an event, the settings and the
// lesson in, the next step with its sounds, texts and buttons out.
#include "runner/DrillStateMachine.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace svk {
namespace {

// What `given` words change, starting from the default settings and a
// sentence asked overlapped and answered in English, with a lesson after it.
struct Given {
    // The default settings, so every case starts from the same switches unless one of its words
    // changes them.
    LessonSettings settings;
    TLesson lesson;
    bool hasNext = true;
    // Read only by the Checked-step rows, where it decides between asking the dictation again and
    // moving on.
    bool missed = false; // the last dictation's check found a difference
};

// Every case starts from a sentence asked overlapped and answered in English. map::at throws
// std::out_of_range on an unknown word, so a misspelt word in a row fails the test instead of
// being skipped silently.
Given given(const std::string& words) {
    Given g;
    g.lesson.tp = kTypeSentence;
    g.lesson.Qov = g.lesson.Aen = true;
    LessonSettings& s = g.settings;
    TLesson& l = g.lesson;
    // The lambdas write through s and l, which are references into g. Words apply left to right,
    // so in "guided unvoiced" lsEx is set first and then lsNo becomes -1.
    const std::map<std::string, std::function<void()>> word = {
        {"random", [&] { s.order = LessonOrder::Random; }},
        {"nextAndGuide", [&] { s.nextAndGuide = true; }},
        {"guideAndQ", [&] { s.guideAndQ = true; }},
        {"nextAndQ", [&] { s.nextAndQ = true; }},
        {"okAndNext", [&] { s.okAndNext = true; }},
        {"-qAndA", [&] { s.qAndA = false; }},
        {"-notAndAgain", [&] { s.notAndAgain = false; }},
        {"last", [&] { g.hasNext = false; }},
        {"guided", [&] { l.lsEx = true; }}, // a section head with its announcement (0)
        {"unvoiced", [&] { l.lsNo = -1; }}, // ... without one
        {"-Qov", [&] { l.Qov = false; }},
        {"-Aen", [&] { l.Aen = false; }},
        {"Qall", [&] { l.Qen = l.Qjp = l.Qnm = l.Qrp = true; }},
        {"Qen", [&] { l.Qen = true; }},
        {"Aall", [&] { l.Ajp = l.Aov = l.Anm = l.Arp = true; }},
        {"guidePart", [&] { l.tp = kPartGuide; }},
        {"guidePausePart", [&] { l.tp = kPartGuidePause; }},
        {"dictation", [&] { l.Qdc = true; }},
        {"missed", [&] { g.missed = true; }},
    };
    // Words are split on whitespace; an empty given string leaves the defaults untouched.
    std::istringstream in(words);
    for (std::string w; in >> w;)
        word.at(w)();
    return g;
}

// The actions besides the sounds and the OK caption, as words in the order
// the runner carries them out.
std::string describe(const DrillActions& a) {
    std::string out;
    // A word is added only when its condition holds, with a single space between words. So
    // notJudges plus an English-only question gives "not q:E".
    auto add = [&out](bool on, const std::string& w) {
        if (on) out += (out.empty() ? "" : " ") + w;
    };
    // Gives "E", "J", "EJ" or "". The "q:" and "a:" words appear only when shown() is true, so a
    // memo with neither text adds nothing.
    auto memo = [](MemoText m) {
        return std::string(m.english ? "E" : "") + (m.japanese ? "J" : "");
    };
    // The order of these calls fixes the word order in every expected shows string. Reordering
    // them means rewriting all of kCases.
    add(a.notJudges, "not");
    add(a.greyMemos, "grey");
    add(a.clearMemos, "clear");
    // LessonMove and LessonPick are compared against single values, so any other value of either
    // one adds no word.
    add(a.move == LessonMove::Advance, "advance");
    add(a.move == LessonMove::BackToTop, "top");
    add(a.pick == LessonPick::Ordered, "pick");
    add(a.pick == LessonPick::Quiz, "draw");
    add(a.guide == GuideText::SectionHead, "guide");
    add(a.guide == GuideText::Quiz, "quiz-guide");
    add(a.question.shown(), "q:" + memo(a.question));
    add(a.answer.shown(), "a:" + memo(a.answer));
    add(a.levelPanel == DrillActions::Level::Show, "level");
    add(a.levelPanel == DrillActions::Level::Hide, "no-level");
    add(a.dictation == DictationBox::Open, "type");
    add(a.dictation == DictationBox::Check, "check");
    return out;
}

using S = DrillStep;
// Short names keep each table row on one or two lines.
constexpr DrillEvent kOk = DrillEvent::Ok, kNot = DrillEvent::Not,
                     kChosen = DrillEvent::LessonChosen;
// Flag abbreviations let play masks read as G | GP | QO rather than as numbers.
constexpr int32_t G = kFlagGuide, GP = kFlagGuidePause, QO = kFlagQuestionOverlap,
                  QN = kFlagQuestionNormal, QS = kFlagQuestionSilent, AO = kFlagAnswerOverlap,
                  AN = kFlagAnswerNormal, AS = kFlagAnswerSilent, J = kFlagAnswered;

// A row gives the step and event going in, the given words, and the expected step, play mask, OK
// caption and described actions coming out.
struct Case {
    const char* name;
    S from;
    DrillEvent event;
    const char* given;
    S to;
    int32_t play;
    // A null caption means the transition leaves the button text alone. The test compares it as
    // "".
    const char* ok; // "" when unchanged
    const char* shows;
};

// For example, the row "guide and pause first" starts in Guide with LessonChosen and sets lsEx
// through "guided". It expects the Answer step, one play of G | GP | QO, the caption "Answer", and
// the actions grey, clear and guide.
const Case kCases[] = {
    // Starting a lesson: pick it; once it is in place the runner says so.
    {"start picks lesson LsnNw", S::Ready, kOk, "", S::Guide, 0, "", "not pick"},
    {"start with nothing run yet", S::NoLesson, kOk, "", S::Guide, 0, "", "not pick"},
    {"random start draws a quiz", S::Ready, kOk, "random", S::Guide, 0, "", "not draw"},
    {"plain lesson: question, then wait", S::Guide, kChosen, "", S::Answer, QO, "Answer",
     "grey clear guide"},
    {"random quiz shows the quiz title", S::Guide, kChosen, "random", S::Answer, QO, "Answer",
     "grey clear quiz-guide"},
    // The guide.
    {"guide and pause first", S::Guide, kChosen, "guided", S::Answer, G | GP | QO, "Answer",
     "grey clear guide"},
    {"no announcement: no guide sound", S::Guide, kChosen, "guided unvoiced", S::Answer, QO,
     "Answer", "grey clear guide"},
    {"nextAndGuide waits before the guide", S::Guide, kChosen, "guided nextAndGuide", S::Guide, 0,
     "Guide", ""},
    {"nextAndGuide: no wait without guide", S::Guide, kChosen, "nextAndGuide", S::Answer, QO,
     "Answer", "grey clear guide"},
    {"OK at the guide plays it", S::Guide, kOk, "guided nextAndGuide", S::Answer, G | GP | QO,
     "Answer", "not grey clear guide"},
    {"guideAndQ waits after it, no pause", S::Guide, kChosen, "guided guideAndQ", S::Question, G,
     "Question", "grey clear guide"},
    {"no pause before a text question", S::Guide, kChosen, "guided -Qov Qen", S::Answer, G,
     "Answer", "grey clear guide q:E"},
    {"passing the guide's choice: no guide", S::ChooseGuide, kOk, "guided", S::Answer, QO, "Answer",
     "not grey clear guide"},
    // The question.
    {"nextAndQ waits before the question", S::Guide, kChosen, "nextAndQ", S::Question, 0,
     "Question", "grey clear guide"},
    {"nextAndQ: no wait without question", S::Guide, kChosen, "nextAndQ -Qov", S::Answer, 0,
     "Answer", "grey clear guide"},
    {"every question part", S::Question, kOk, "Qall", S::Answer, QO | QN | QS, "Answer",
     "not q:EJ"},
    {"without qAndA the answer follows", S::Question, kOk, "-qAndA", S::Judge, QO | J, "OK",
     "not a:E no-level"},
    {"no answer parts: the judgement", S::Question, kOk, "-Aen", S::Judge, QO | J, "OK",
     "not no-level"},
    {"guide-pause part: only the answer", S::Question, kOk, "-qAndA guidePausePart Qen", S::Judge,
     J, "OK", "not a:E no-level"},
    {"guide part: neither", S::Question, kOk, "-qAndA guidePart Qen", S::Judge, J, "OK",
     "not no-level"},
    // The answer.
    {"every answer part", S::Answer, kOk, "Aall", S::Judge, AO | AN | AS | J, "OK",
     "not a:EJ no-level"},
    // The judgement.
    {"Not asks again without the guide", S::Judge, kNot, "guided", S::Answer, QO, "Answer",
     "not grey clear guide"},
    {"Not without notAndAgain moves on", S::Judge, kNot, "-notAndAgain", S::Guide, 0, "",
     "not grey clear advance pick"},
    {"okAndNext waits with Next", S::Judge, kOk, "okAndNext", S::Next, 0, "Next", "not grey level"},
    {"okAndNext after a plain Not", S::Judge, kNot, "okAndNext -notAndAgain", S::Next, 0, "Next",
     "not grey level"},
    {"OK moves to the next lesson", S::Judge, kOk, "", S::Guide, 0, "",
     "not grey clear advance pick"},
    {"OK at the last lesson: the top", S::Judge, kOk, "last", S::Ready, 0, "",
     "not grey clear top"},
    {"the random quiz never ends", S::Judge, kOk, "random last", S::Guide, 0, "",
     "not grey clear draw"},
    {"Next moves to the next lesson", S::Next, kOk, "", S::Guide, 0, "", "not clear advance pick"},
    {"Next at the last lesson: the top", S::Next, kOk, "last", S::Ready, 0, "", "not clear top"},
    // Dictation: the sound, no text of it, the box; either button checks.
    {"dictation: the sound and the box", S::Guide, kChosen, "dictation Qen", S::Dictate, QO,
     "Check", "grey clear guide type"},
    {"dictation without a sound plays it normally", S::Guide, kChosen, "dictation -Qov", S::Dictate,
     QN, "Check", "grey clear guide type"},
    {"dictation after a guide pauses", S::Guide, kChosen, "dictation -Qov guided", S::Dictate,
     G | GP | QN, "Check", "grey clear guide type"},
    {"dictation ignores qAndA's wait", S::Question, kOk, "dictation", S::Dictate, QO, "Check",
     "not type"},
    {"OK checks, then the answer", S::Dictate, kOk, "dictation Aall", S::Checked, AO | AN | AS,
     "Next", "not a:EJ no-level check"},
    {"Not checks too", S::Dictate, kNot, "dictation", S::Checked, 0, "Next",
     "not a:E no-level check"},
    {"heard: the next lesson", S::Checked, kOk, "dictation", S::Guide, 0, "",
     "not grey clear advance pick"},
    {"missed: asked again", S::Checked, kOk, "dictation missed", S::Dictate, QO, "Check",
     "not grey clear guide type"},
    {"missed without notAndAgain: on", S::Checked, kNot, "dictation missed -notAndAgain", S::Guide,
     0, "", "not grey clear advance pick"},
    {"the last dictation: the top", S::Checked, kOk, "dictation last", S::Ready, 0, "",
     "not grey clear top"},
};

// Each row is built through given and checked with a call to next. No runner, view or player is
// involved, so the row tests the step change alone.
TEST(DrillStateMachine, StepsSoundsTextsAndButtons) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Given g = given(c.given);
        // The context is passed in the order settings, lesson, hasNext, missed, the same order as
        // the fields of Given.
        const DrillTransition t =
            next(c.from, c.event, {g.settings, g.lesson, g.hasNext, g.missed});
        EXPECT_EQ(t.step, c.to);
        EXPECT_EQ(t.actions.play, c.play);
        // A null ok pointer becomes "" before comparing, matching the convention of the table.
        EXPECT_EQ(t.actions.ok ? t.actions.ok : "", std::string(c.ok));
        EXPECT_EQ(describe(t.actions), c.shows);
    }
}

} // namespace
} // namespace svk
