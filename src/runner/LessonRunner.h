// The drill: the lesson step engine (lsnAdvance and its sound chain), the
// random quiz, Yes/No lessons and the navigation presses. The runner holds
// the drill's step (a DrillStep; DrillStateMachine decides each change of
// it) and keeps its place in the model's LsnNw and LsnCur; it reads the
// lesson settings as one typed value and reaches the screen, the element
// panel, the mixer and the player only through interfaces. Everything runs
// on the user-interface thread.
#pragma once

#include "model/LessonModel.h"
#include "runner/DrillStateMachine.h"
#include "runner/JudgementSink.h"
#include "runner/LessonSettings.h"
#include "runner/RunnerPorts.h"
#include "runner/RunnerView.h"
#include "runner/StretchedSounds.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace svk {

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
// "（和訳はありません）", in the lessons' code page: where an element has no
// Japanese text, a Japanese-text question or answer shows its English with
// this note below, so English never poses as the Japanese.
extern const char* const kNoTranslationJpn;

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

    DrillStep step() const { return step_; }
    // Puts the drill at a step kept aside (the review gives the learner's back).
    void setStep(DrillStep s) { step_ = s; }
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
    // Back at the start ("Start", lesson 0, the step kStepAtStart), the sound stopped.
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
    // Where a Yes/No press jumps to: lesson t, whatever its kind.
    void yesNoTarget(int32_t t);
    void lsnPlayRange(int32_t first, int32_t last, int32_t flags);
    void ynSetNavEnabled();

    // Bytes of a gap of t seconds: whole frames, never negative.
    uint32_t gapBytes(double seconds) const;

    // Where the judgements go (the history); null: nowhere.
    void setJudgementSink(JudgementSink* sink) { sink_ = sink; }

    // Whether an ordinary drill shows the sentence's note at its answer (Yes/No
    // lessons show theirs with their texts whatever this says).
    void setDrillNotes(bool on) { drillNotes_ = on; }
    // The clock the end-of-cluster summary times the run with (tests fix it).
    void setClock(std::function<std::chrono::steady_clock::time_point()> now) {
        now_ = std::move(now);
    }
    // The summary's offer: the cluster after the current one, at "Start".
    void startNextCluster();

    // The stretch port and the cache of stretched sounds the drill shares
    // with the element panel: the question and the answer play at the
    // settings' speeds through them (the guide always at 1.0). Without a
    // port every sound plays at 1.0.
    void setStretch(StretchPort* port, StretchedSounds* cache) {
        stretchPort_ = port;
        stretched_ = cache;
    }
    // The settings were changed: what plays next is asked for at the
    // speeds now set.
    void settingsChanged() { prepareAhead(atTop_); }
    // Whether a sound of the chain waits for its stretch to come back.
    bool stretchWaiting() const { return speedWait_.has_value(); }

    // A dictation's sound once more (counted until the check); nothing
    // outside a dictation.
    void replayDictation();
    int dictationReplays() const { return dictationReplays_; }

private:
    DrillContext context() const;
    void perform(const DrillActions& a);
    void pickLesson(LessonPick pick);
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
    void startChain(int32_t flags);
    // lsnSound's work; in Play mode it returns without a request when nothing
    // is to be played, and lsnSound then ends the request at once.
    uint32_t soundPart(SoundMode mode, uint32_t ofs, int32_t flags, bool fg, bool Mute, int32_t tp,
                       bool byProcFunc);
    // Tells the sink when the press about to run is a judgement
    // (JudgementReport.cpp); true when it is one.
    bool reportPress(DrillVerdict verdict);
    // False for a judging press that comes before the element's sound has
    // been heard: the learner cannot have judged it.
    bool pressMayJudge() const;
    // A request that plays nothing ends at once; the endings of such requests
    // run one after another, never nested (a long Yes/No run of silent
    // lessons would otherwise recurse once per lesson).
    void endAtOnce(int32_t flags);
    // The memos with the element each belongs to: a memo never keeps a
    // text of another element than the one asked.
    struct MemoOwner {
        int32_t tp = -1, no = -1;
        bool operator==(const MemoOwner&) const = default;
    };
    void setQuestionText(const std::string& text, MemoOwner owner);
    void setAnswerText(const std::string& text, MemoOwner owner);
    void clearMemoTexts();
    // The note of the sentence the element belongs to (empty when none).
    std::string noteOf(int32_t tp, int32_t no) const;
    // The end of the cluster's last lesson: the summary, then back at the start.
    void finishCluster();
    void countJudgement(DrillVerdict verdict);
    // Compares what was typed with the element's English, shows the marks
    // and judges it (OK when nothing is missed or added).
    void checkDictation();
    void reportDictation(const DictationResult& r);
    // The question's sounds of a dictation.
    int32_t dictationSounds() const;

    // The chain's sounds at the question's and the answer's speeds
    // (DrillSpeed.cpp). One repetition of the element is mixed as at 1.0 and
    // that mix stretched, so overlapped voices overlap as at 1.0; the
    // repetitions, intervals and pause are laid out around it unchanged.
    struct SpeedPart {
        int32_t flags;
        bool byProcFunc;
        int32_t tp, no;
        bool fg;
        double ov;
        bool mute;
        int64_t repeats;
        double pause; // seconds after the last repetition
        int speed;    // hundredths
    };
    // The speed of the sound the chain's flags play first, in hundredths.
    int partSpeed(int32_t flags) const;
    // Plays the part now when its stretch is at hand, else once it is;
    // false when it cannot play (too long: said).
    bool playAtSpeed(const SpeedPart& part);
    // One repetition of an element mixed as at 1.0; null when the mixer refuses it.
    SoundBytes mixOnce(int32_t tp, int32_t no, bool fg, double ov);
    // Lays the part out around `unit` (one repetition) and plays it; false
    // when nothing plays (too long: said).
    bool playUnit(const SpeedPart& part, const std::vector<char>& unit);
    void askStretch(const SoundBytes& mix, int speed);
    void stretchDone(const SoundBytes& mix, int speed, SoundBytes out, const std::string& error);
    // Asks ahead for what the drill will play next at another speed than
    // 1.0: the rest of the current lesson and the next lesson's question
    // and answer (at the top: the first lesson's), so that a press plays at
    // once.
    void prepareAhead(bool atTop);
    void prepareLesson(const TLesson& l);

    TDorBase& m_;
    RunnerView& view_;
    const LessonSettings& settings_;
    ElementPanel& panel_;
    RunnerPlayer& player_;
    ElementMixer& mixer_;
    RandomSource& random_;
    JudgementSink* sink_ = nullptr;
    DrillStep step_ = DrillStep::NoLesson;
    NotRole notRole_ = NotRole::Inactive;
    bool resumeOffered_ = false;
    bool drillNotes_ = true;
    MemoOwner questionOwner_, answerOwner_;
    // Sounds: requests handed to the player (or ended at once), and whether
    // the element of the current chain has been heard.
    uint64_t playRequests_ = 0;
    int32_t playingFlags_ = 0;
    bool elementHeard_ = true;
    bool ending_ = false;
    std::vector<int32_t> endings_;
    // The run through the cluster since its start.
    ClusterSummary run_;
    std::chrono::steady_clock::time_point runStart_{};
    bool runStarted_ = false;
    int dictationReplays_ = 0;
    bool dictationMissed_ = false;
    std::function<std::chrono::steady_clock::time_point()> now_ = std::chrono::steady_clock::now;
    StretchPort* stretchPort_ = nullptr;
    StretchedSounds* stretched_ = nullptr;
    // The part that plays when its stretch comes back; any later sound of
    // the drill or a return to the top drops it.
    struct SpeedWait {
        SpeedPart part;
        SoundBytes mix;
    };
    std::optional<SpeedWait> speedWait_;
    // The stretches this runner asked for that have not come back.
    std::vector<std::pair<SoundBytes, int>> asked_;
    bool stretchFailureSaid_ = false;
    bool atTop_ = true; // at "Start": the first lesson comes next
    // Stretches that come back after the runner is gone find this expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace svk
