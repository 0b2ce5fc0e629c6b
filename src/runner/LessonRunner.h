// The drill: the lesson step engine (lsnAdvance and its sound chain), the
// random quiz, Yes/No lessons and the navigation presses. Its step is a
// DrillStep, kept in the model's LsnAct (which svk-tool info reports), with
// LsnNw and LsnCur; it reads the lesson settings as one typed value and
// reaches the screen, the element panel, the mixer and the player only
// through interfaces. Everything runs on the user-interface thread.
#pragma once

#include "model/LessonModel.h"
#include "runner/JudgementSink.h"
#include "runner/LessonSettings.h"
#include "runner/RunnerPorts.h"
#include "runner/RunnerView.h"

#include <cstdint>
#include <string>

namespace svk {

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
};

// Part codes of lsnSound besides the element types.
enum SoundPart : int32_t {
    kPartGuide = 40,
    kPartLessonPause = 42,
    kPartGuidePause = 43,
    kPartElement = 50,
};

// The drill's steps, as kept in the model's LsnAct. The drill rests at
// NoLesson, Guide, Question, Answer, Judge, Next and Ready; ChooseGuide is
// passed through within one press.
enum class DrillStep : int32_t {
    NoLesson = 0,    // no lesson loaded: OK opens a lesson file
    Guide = 1,       // the lesson is chosen; waiting before its guide sound ("Guide")
    ChooseGuide = 2, // deciding the guide sound
    Question = 3,    // guide text shown; waiting before the question ("Question")
    Answer = 4,      // question given; waiting before the answer ("Answer")
    Judge = 5,       // answer given; waiting for OK or Not
    Next = 6,        // judged; waiting before the next lesson ("Next")
    Ready = 7,       // the next press starts lesson LsnNw itself
};

// What lsnSound does with a sound part: lay it out only (its end offset),
// mix it into the current mix buffer, or mix it into a buffer of its own and
// play it.
enum class SoundMode { Count, Mix, Play };

// What a press on Not does: nothing (its caption is blank), open a lesson
// file (offered after a restored session), or judge / go back.
enum class NotRole { Inactive, OpensLesson, Judges };

// Whether a play request with these flags plays a silent turn: the stretch
// in which the face shows the mouth and the learner speaks.
bool playsSilentTurn(int32_t flags);

// The "クイズ(ランダム)" guide text, in the lessons' code page.
extern const char* const kQuizRandomJpn;

class LessonRunner {
public:
    // `settings` is the one lesson settings value of the program; the drill
    // reads it at each step, so a change takes effect at the next step.
    LessonRunner(TDorBase& model, RunnerView& view, const LessonSettings& settings,
                 ElementPanel& panel, RunnerPlayer& player, ElementMixer& mixer,
                 RandomSource& random);

    // Level letters 'L', 'M', 'H': in use, and to be saved with the session.
    char16_t sk2LvCr = u'M';
    char16_t sk2LvSv = u'M';
    // The sentence the per-sentence random quiz draws from.
    int32_t rndSnNo = 0;

    // The drill's step (the model's LsnAct).
    DrillStep step() const;
    NotRole notRole() const { return notRole_; }
    // Whether OK resumes a restored session ("Continue").
    bool resumeOffered() const { return resumeOffered_; }

    // Step engine.
    void lsnAdvance(bool ok);
    uint32_t lsnSound(SoundMode mode, uint32_t ofs, int32_t flags, bool fg, bool Mute, int32_t tp,
                      bool byProcFunc);
    // The player's completion function: a request with these flags has ended.
    int32_t lsnSoundDone(int32_t flags);
    // Tells the view that a sound was too long to play (see RunnerView).
    void reportTooLong(int32_t tp, int32_t no, int64_t repeats, uint64_t bytes);
    std::string lsnElmText(bool english) const;
    void lsnBackToTop();
    // A lesson file was loaded: nothing of the previous lesson stays on
    // screen (question, answer, guide, face); then lsnBackToTop.
    void lessonLoaded();
    // After a restored session: OK "Continue" resumes at the restored
    // lesson, Not "Load" opens another lesson file; level panel shown.
    void offerResume();
    // After a lesson was loaded without a restore: OK "Start", Not blank.
    void showStart();
    void showGuideText(const std::string& E, const std::string& J);

    void okPanelOn();
    void okPanelOff();
    void notPanelOn();
    void notPanelOff();
    void qMemoOn();
    void qMemoOff();
    void aMemoOn();
    void aMemoOff();
    void faceEar();
    void faceMouth();
    void faceNone();

    // Presses.
    void btVPokClick();
    void btVPnotClick();
    void btSkLClick();
    void btSkHClick();
    void btAllBackClick();
    void btElmPrevClick();
    void btElmNextClick();
    void btVPprevSectionClick();
    void btVPnextSectionClick();

    // Navigation.
    void lsnGoto(int32_t n);
    void lsnGotoGroup(int32_t g);
    void showLsnTitle();
    void lsnClstChanged(int32_t nw);

    // Yes/No lessons.
    void ynShow(int32_t start);
    void ynNext();
    void lsnPlayRange(int32_t first, int32_t last, int32_t flags);
    void ynSetNavEnabled();

    // Bytes of a gap of t seconds: whole frames, never negative.
    uint32_t gapBytes(double seconds) const;

    // Where the judgements go (the history); null: nowhere.
    void setJudgementSink(JudgementSink* sink) { sink_ = sink; }

private:
    void setStep(DrillStep s);
    void setOk(const std::string& caption);
    void setNot(const std::string& caption, NotRole role);
    void showOrdinaryControls();
    bool randomMode() const;
    bool isYesNo(int32_t i) const;
    const TLesson& lessonAt(int32_t i) const;
    int32_t sectionStart(int32_t g) const;
    int32_t blockStart(int32_t e) const;
    void runOrdinary(int32_t i);
    void startByKind(int32_t i);
    void drawQuiz();
    void startChain(int32_t flags, bool answered);
    // Tells the sink when the press about to run is a judgement (JudgementReport.cpp).
    void reportPress(DrillVerdict verdict);

    TDorBase& m_;
    RunnerView& view_;
    const LessonSettings& settings_;
    ElementPanel& panel_;
    RunnerPlayer& player_;
    ElementMixer& mixer_;
    RandomSource& random_;
    JudgementSink* sink_ = nullptr;
    NotRole notRole_ = NotRole::Inactive;
    bool resumeOffered_ = false;
};

} // namespace svk
