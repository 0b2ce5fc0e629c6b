// Which presses are judgements, and what the drill reports of them. A judging
// press that comes before anything of the element was heard (a key held down,
// a press queued behind the previous one) is no judgement and does nothing.
//
// Ordinary lessons: OK or Not pressed while the answer is out (the Judge
// step) judges the element; a press at any other step only moves the drill on.
// Yes/No lessons: OK, Not and the two "Again" buttons judge the lesson the run
// waits at, whenever the Not button judges (it neither opens a lesson nor is
// blank) and no restored position waits to be resumed.
#include "model/ElementCount.h"
#include "runner/JudgementSink.h"
#include "runner/LessonRunner.h"

namespace svk {

DrillForm questionFormOf(const TLesson& l) {
    if (l.Qdc) return DrillForm::Dictation;
    if (l.Qov) return DrillForm::Overlapped;
    if (l.Qnm) return DrillForm::Normal;
    if (l.Qrp) return DrillForm::Silent;
    return DrillForm::Text;
}

bool LessonRunner::pressMayJudge() const {
    if (elementHeard_) return true;
    const bool judges = isYesNo(m_.LsnNw)
                            ? notRole_ == NotRole::Judges && !resumeOffered_
                            : step() == DrillStep::Judge || step() == DrillStep::Dictate;
    if (!judges) return true;
    // The request playing now is the element's own (not its guide, nor one
    // still being made at its speed) and has been heard: the learner is
    // judging what they hear.
    const bool elementPlays = (playingFlags_ & kFlagGuide) == 0;
    return elementPlays && !speedWait_ && player_.requestHeard();
}

bool LessonRunner::reportPress(DrillVerdict verdict) {
    TLesson asked;
    double overlap = 0;
    if (isYesNo(m_.LsnNw)) {
        if (notRole_ != NotRole::Judges || resumeOffered_) return false;
        asked = lessonAt(m_.LsnNw);
        overlap = asked.ov;
        // The overlap as it was played: scaled by the level in use.
        if (asked.fg && (asked.Qov || asked.Aov) && overlap > 0.0 && overlap < 100.0) {
            if (sk2LvCr == u'H') overlap = (overlap + 100.0) / 2.0;
            if (sk2LvCr == u'L') overlap = overlap / 2.0;
        }
    } else {
        if (step() != DrillStep::Judge) return false;
        if (verdict == DrillVerdict::AgainLow || verdict == DrillVerdict::AgainHigh) return false;
        if (verdict == DrillVerdict::Not && notRole_ != NotRole::Judges) return false;
        asked = m_.LsnCur;
        overlap = asked.ov;
    }
    if (!elementInTable(m_, asked.tp, asked.no)) return false;
    if (!sink_) return true;

    DrillJudgement j;
    j.tp = asked.tp;
    j.no = asked.no;
    j.lessonNo = m_.LsnNw;
    j.clusterNo = m_.LsnClstNw;
    j.form = questionFormOf(asked);
    j.overlapPercent = overlap;
    switch (verdict) {
    case DrillVerdict::Ok: {
        const char level = view_.selectedLevel();
        j.level = level == 'L' || level == 'H' ? level : 'M';
        break;
    }
    case DrillVerdict::Not:
        j.level = 'M';
        break;
    case DrillVerdict::AgainLow:
        j.level = 'L';
        break;
    case DrillVerdict::AgainHigh:
        j.level = 'H';
        break;
    }
    j.verdict = verdict;
    sink_->judged(j);
    return true;
}

void LessonRunner::reportDictation(const DictationResult& r) {
    const TLesson& asked = m_.LsnCur;
    const DrillVerdict verdict = r.ok() ? DrillVerdict::Ok : DrillVerdict::Not;
    countJudgement(verdict);
    if (!sink_ || !elementInTable(m_, asked.tp, asked.no)) return;
    DrillJudgement j;
    j.tp = asked.tp;
    j.no = asked.no;
    j.lessonNo = m_.LsnNw;
    j.clusterNo = m_.LsnClstNw;
    j.form = DrillForm::Dictation;
    j.overlapPercent = asked.Qov && asked.fg ? asked.ov : 0;
    j.level = 'M';
    j.verdict = verdict;
    j.missedWords = r.missed;
    j.extraWords = r.extra;
    j.replays = dictationReplays_;
    sink_->judged(j);
}

} // namespace svk
