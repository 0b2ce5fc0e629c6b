// The drill's steps and what a press does at each: one pure function from
// (step, event, context) to the next step and the actions the runner carries
// out through its view, mixer and player. Pure C++: no Qt, no model writes.
#pragma once

#include "model/LessonModel.h"
#include "runner/LessonSettings.h"

#include <cstdint>

namespace svk {

// The drill's steps. The drill rests at NoLesson, Guide, Question, Answer,
// Judge, Next, Ready, Dictate and Checked; ChooseGuide is passed through
// within one press.
enum class DrillStep : int32_t {
    NoLesson = 0,    // no lesson loaded: OK opens a lesson file
    Guide = 1,       // the lesson is chosen; waiting before its guide sound ("Guide")
    ChooseGuide = 2, // deciding the guide sound
    Question = 3,    // guide text shown; waiting before the question ("Question")
    Answer = 4,      // question given; waiting before the answer ("Answer")
    Judge = 5,       // answer given; waiting for OK or Not
    Next = 6,        // judged; waiting before the next lesson ("Next")
    Ready = 7,       // the next press starts lesson LsnNw itself
    Dictate = 8,     // a dictation is asked: waiting for the typed words ("Check")
    Checked = 9,     // the typed words are compared and judged; waiting to go on ("Next")
};

// Where the drill waits at its start ("Start"): after a lesson file is
// loaded, a cluster is picked or the last lesson is done.
inline constexpr DrillStep kStepAtStart = DrillStep::Ready;

// Play flags (woWriteCd) of the drill's sounds.
enum PlayFlag : int32_t {
    kFlagGuide = 1,           // the guide sound is still to be played
    kFlagGuidePause = 2,      // ... followed by lsPs seconds of silence
    kFlagQuestionOverlap = 4, // question sounds
    kFlagQuestionNormal = 8,
    kFlagQuestionSilent = 16,
    kFlagAnswerOverlap = 32, // answer sounds
    kFlagAnswerNormal = 64,
    kFlagAnswerSilent = 128,
    kFlagAnswered = 256,   // at the end of the chain the Not panel turns green too
    kFlagPanelPlay = 1024, // the element panel's sound: the drill ignores it
    kFlagRunGoesOn = 2048, // a Yes/No run shows its next lesson when this ends
    // A round of the panel's loop (always with kFlagPanelPlay): its end
    // moves the loop on.
    kFlagLoopRound = 8192,
};

// Part codes of lsnSound besides the element types.
enum SoundPart : int32_t {
    kPartGuide = 40,
    kPartLessonPause = 42,
    kPartGuidePause = 43,
    kPartElement = 50,
};

enum class DrillEvent {
    Ok,           // the OK button
    Not,          // the Not button while it judges
    LessonChosen, // the runner has put the lesson to run in place (after a pick)
};

// What a step reads: the settings, the lesson being run (LsnCur: a freshly
// picked one once LessonChosen arrives) and whether an ordered drill has a
// lesson after it.
struct DrillContext {
    const LessonSettings& settings;
    const TLesson& lesson;
    bool hasNextLesson = false;
    // The last dictation's check found words missed or added.
    bool dictationMissed = false;
};

// Which element texts fill a memo (each followed by a line break).
struct MemoText {
    bool english = false;
    bool japanese = false;
    bool shown() const { return english || japanese; }
    bool operator==(const MemoText&) const = default;
};

// The guide line: left as it is, the head of the lesson's section, or the
// random quiz's title (in the language the settings ask for).
enum class GuideText { Keep, SectionHead, Quiz };

// Where the drill goes in its list of lessons before it picks one.
enum class LessonMove {
    Stay,      // the lesson LsnNw itself
    Advance,   // the lesson after LsnNw (lesson 0 before the first)
    BackToTop, // the last lesson is done: back at "Start"
};

// Which lesson is put in place of LsnCur; the runner then sends LessonChosen.
enum class LessonPick { None, Ordered, Quiz };

// The dictation box: left as it is, opened empty for typing, or checked
// (the runner compares what was typed and judges it). Clearing the memos
// closes it.
enum class DictationBox { Keep, Open, Check };

// What the runner does, in this order.
struct DrillActions {
    bool notJudges = false;  // Not reads "Not" and judges
    bool greyMemos = false;  // both memos go grey
    bool clearMemos = false; // both memos go empty
    LessonMove move = LessonMove::Stay;
    LessonPick pick = LessonPick::None; // also shows the ordinary controls and the position
    GuideText guide = GuideText::Keep;
    MemoText question; // shown on a white memo
    MemoText answer;
    DictationBox dictation = DictationBox::Keep;
    const char* ok = nullptr; // the OK caption; null: unchanged
    enum class Level { Keep, Show, Hide } levelPanel = Level::Keep;
    int32_t play = 0; // play flags of the sound chain to start (0: none)
};

struct DrillTransition {
    DrillStep step;
    DrillActions actions;
};

// The step after `event` at `step`. A transition that picks a lesson rests
// nowhere: the runner puts the lesson in place and asks again with
// LessonChosen.
DrillTransition next(DrillStep step, DrillEvent event, const DrillContext& ctx);

} // namespace svk
