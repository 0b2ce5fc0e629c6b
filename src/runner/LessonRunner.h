// The drill: the lesson step engine (lsnAdvance and its sound chain), the
// random quiz, Yes/No lessons and the navigation presses. It keeps its state
// in the model (LsnAct, LsnNw, LsnCur) and reaches the screen, the settings,
// the element panel, the mixer and the player only through interfaces.
// Everything runs on the user-interface thread.
#pragma once

#include "model/LessonModel.h"
#include "runner/RunnerPorts.h"
#include "runner/RunnerSettings.h"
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

// The "クイズ(ランダム)" guide text, in the lessons' code page.
extern const char* const kQuizRandomJpn;

class LessonRunner {
public:
    LessonRunner(TDorBase& model, RunnerView& view, RunnerSettings& settings, ElementPanel& panel,
                 RunnerPlayer& player, ElementMixer& mixer, RandomSource& random);

    // Level letters 'L', 'M', 'H': in use, and to be saved with the session.
    char16_t sk2LvCr = u'M';
    char16_t sk2LvSv = u'M';
    // The sentence the per-sentence random quiz draws from.
    int32_t rndSnNo = 0;

    // Step engine.
    void lsnAdvance(bool ok);
    uint32_t lsnSound(const std::string& mode, uint32_t ofs, int32_t flags, bool fg, bool Mute,
                      int32_t tp, bool byProcFunc);
    // The player's completion function: a request with these flags has ended.
    int32_t lsnSoundDone(int32_t flags);
    // Tells the view that a sound was too long to play (see RunnerView).
    void reportTooLong(int32_t tp, int32_t no, int64_t repeats, uint64_t bytes);
    std::string lsnElmText(bool english) const;
    void lsnBackToTop();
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

private:
    bool randomMode() const;
    bool isYesNo(int32_t i) const;
    const TLesson& lessonAt(int32_t i) const;
    int32_t sectionStart(int32_t g) const;
    int32_t blockStart(int32_t e) const;
    void runOrdinary(int32_t i);
    void startByKind(int32_t i);
    void drawQuiz();
    void startChain(int32_t flags, bool answered);
    bool elementInTable(int32_t tp, int32_t no) const;

    TDorBase& m_;
    RunnerView& view_;
    RunnerSettings& settings_;
    ElementPanel& panel_;
    RunnerPlayer& player_;
    ElementMixer& mixer_;
    RandomSource& random_;
};

} // namespace svk
