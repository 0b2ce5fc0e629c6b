// What the drill tells about each judgement of the learner: the element, how
// it was asked and the verdict. The program forwards these to the judgement
// history; the drill itself keeps nothing of them.
#pragma once

#include "model/LessonModel.h"

#include <cstdint>

namespace svk {

// The learner's verdict: OK or Not, or at Yes/No lessons "Again(L)" and
// "Again(H)".
enum class DrillVerdict { Not, Ok, AgainLow, AgainHigh };

// How the question was asked, from the lesson's question flags: a dictation
// first, then an overlapped sound, a normal sound, a silent stretch, else
// only texts.
enum class DrillForm { Overlapped, Normal, Silent, Text, Dictation };

DrillForm questionFormOf(const TLesson& l);

struct DrillJudgement {
    int32_t tp = 0;        // element type code (kTypeWord .. kTypeSentence)
    int32_t no = 0;        // element number
    int32_t lessonNo = 0;  // LsnNw: the lesson of the cluster it was asked in
    int32_t clusterNo = 0; // LsnClstNw
    DrillForm form = DrillForm::Overlapped;
    double overlapPercent = 0; // the overlap the question was played with
    char level = 'M';          // the level letter the press chose
    DrillVerdict verdict = DrillVerdict::Ok;
    // A dictation's check: words of the sentence missed (left out or typed
    // wrong), typed words it does not have, and replays before the check.
    int32_t missedWords = 0, extraWords = 0, replays = 0;
};

class JudgementSink {
public:
    virtual ~JudgementSink() = default;
    // A press judged the current element (called before the drill moves on).
    virtual void judged(const DrillJudgement& j) = 0;
    // The drill went back to its start ("Start" on the OK button): the last
    // lesson of the cluster is done, a cluster was picked or a lesson loaded.
    virtual void backAtTop() {}
};

} // namespace svk
