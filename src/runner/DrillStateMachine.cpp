// The drill's step change. A press runs through stages until one waits for
// the next press; each stage below is named for what it does, and the switch
// in next() says which stage a press at each resting step starts with.
#include "runner/DrillStateMachine.h"

namespace svk {

namespace {

bool questionHasPart(const TLesson& l) {
    return l.Qen || l.Qjp || l.Qnm || l.Qov || l.Qrp || l.Qdc;
}
bool answerHasPart(const TLesson& l) {
    return l.Aen || l.Ajp || l.Anm || l.Aov || l.Arp;
}

class Stages {
public:
    explicit Stages(const DrillContext& ctx) : c_(ctx), s_(ctx.settings), l_(ctx.lesson) {}

    // The lesson LsnNw is to run (the quiz draws one instead).
    DrillTransition pickLesson() {
        t_.actions.pick = s_.random() ? LessonPick::Quiz : LessonPick::Ordered;
        return rest(DrillStep::Guide);
    }

    // The picked lesson is in place: wait before its guide when asked to.
    DrillTransition lessonChosen() {
        if (l_.lsEx && s_.nextAndGuide) return wait(DrillStep::Guide, "Guide");
        return guideSound();
    }

    // The guide sound (with its pause unless the drill waits after it).
    DrillTransition guideSound() {
        if (l_.lsEx && l_.lsNo >= 0) {
            t_.actions.play |= kFlagGuide;
            if (!s_.guideAndQ && (l_.Qnm || l_.Qov || l_.Qrp || l_.Qdc))
                t_.actions.play |= kFlagGuidePause;
        }
        return showGuide();
    }

    // The guide text over empty memos; wait before a question that has parts
    // when the settings ask for it.
    DrillTransition showGuide() {
        t_.actions.guide = s_.random() ? GuideText::Quiz : GuideText::SectionHead;
        t_.actions.greyMemos = true;
        t_.actions.clearMemos = true;
        const bool waits = questionHasPart(l_) && (l_.lsEx ? s_.guideAndQ : s_.nextAndQ);
        if (waits) return wait(DrillStep::Question, "Question");
        return askQuestion();
    }

    // The question's texts and sounds; wait before an answer that has parts
    // when the settings ask for it.
    DrillTransition askQuestion() {
        if (l_.Qdc) return dictate();
        if (l_.tp != kPartGuide && l_.tp != kPartLessonPause && l_.tp != kPartGuidePause) {
            t_.actions.question = {l_.Qen, l_.Qjp};
            if (l_.Qov) t_.actions.play |= kFlagQuestionOverlap;
            if (l_.Qnm) t_.actions.play |= kFlagQuestionNormal;
            if (l_.Qrp) t_.actions.play |= kFlagQuestionSilent;
        }
        if (s_.qAndA && answerHasPart(l_)) return wait(DrillStep::Answer, "Answer");
        return giveAnswer();
    }

    // A dictation: the element is heard (its normal sound where the question
    // has no sound of its own) and the learner types it; no text of it shows,
    // as the English would be the answer. Either button checks.
    DrillTransition dictate() {
        if (l_.Qov) t_.actions.play |= kFlagQuestionOverlap;
        if (l_.Qnm || !l_.Qov) t_.actions.play |= kFlagQuestionNormal;
        t_.actions.dictation = DictationBox::Open;
        return wait(DrillStep::Dictate, "Check");
    }

    // The typed words are compared and judged (the runner reports it); the
    // answer's parts follow as after any question, and the drill waits for
    // the learner to read the marks.
    DrillTransition check() {
        t_.actions.dictation = DictationBox::Check;
        if (l_.tp != kPartLessonPause && l_.tp != kPartGuide) {
            t_.actions.answer = {l_.Aen, l_.Ajp};
            if (l_.Aov) t_.actions.play |= kFlagAnswerOverlap;
            if (l_.Anm) t_.actions.play |= kFlagAnswerNormal;
            if (l_.Arp) t_.actions.play |= kFlagAnswerSilent;
        }
        t_.actions.levelPanel = DrillActions::Level::Hide;
        return wait(DrillStep::Checked, "Next");
    }

    // After the marks: a dictation with words missed is asked again when
    // the settings ask so after Not; otherwise on to the next lesson.
    DrillTransition checked() {
        t_.actions.greyMemos = true;
        if (s_.notAndAgain && c_.dictationMissed) return showGuide();
        return nextLesson();
    }

    // The answer's texts and sounds; then OK or Not judges.
    DrillTransition giveAnswer() {
        if (answerHasPart(l_) && l_.tp != kPartLessonPause && l_.tp != kPartGuide) {
            t_.actions.answer = {l_.Aen, l_.Ajp};
            if (l_.Aov) t_.actions.play |= kFlagAnswerOverlap;
            if (l_.Anm) t_.actions.play |= kFlagAnswerNormal;
            if (l_.Arp) t_.actions.play |= kFlagAnswerSilent;
        }
        t_.actions.play |= kFlagAnswered;
        t_.actions.levelPanel = DrillActions::Level::Hide;
        return wait(DrillStep::Judge, "OK");
    }

    // Judged: the same question again after Not, a wait before the next
    // lesson, or the next lesson at once.
    DrillTransition judged(bool ok) {
        t_.actions.greyMemos = true;
        if (s_.notAndAgain && !ok) return showGuide(); // without the guide sound
        if (s_.okAndNext) {
            t_.actions.levelPanel = DrillActions::Level::Show;
            return wait(DrillStep::Next, "Next");
        }
        return nextLesson();
    }

    // On to the next lesson; after the last one, back at the start.
    DrillTransition nextLesson() {
        t_.actions.clearMemos = true;
        if (s_.random()) return pickLesson();
        if (c_.hasNextLesson) {
            t_.actions.move = LessonMove::Advance;
            return pickLesson();
        }
        t_.actions.move = LessonMove::BackToTop;
        return rest(DrillStep::Ready);
    }

    DrillTransition& transition() { return t_; }

private:
    DrillTransition wait(DrillStep step, const char* ok) {
        t_.actions.ok = ok;
        return rest(step);
    }
    DrillTransition rest(DrillStep step) {
        t_.step = step;
        return t_;
    }

    const DrillContext& c_;
    const LessonSettings& s_;
    const TLesson& l_;
    DrillTransition t_{DrillStep::NoLesson, {}};
};

} // namespace

DrillTransition next(DrillStep step, DrillEvent event, const DrillContext& ctx) {
    Stages stages(ctx);
    if (event == DrillEvent::LessonChosen) return stages.lessonChosen();
    stages.transition().actions.notJudges = true;
    const bool ok = event == DrillEvent::Ok;
    switch (step) {
    case DrillStep::NoLesson:
    case DrillStep::Ready:
        return stages.pickLesson();
    case DrillStep::Guide:
        return stages.guideSound();
    case DrillStep::ChooseGuide:
        return stages.showGuide();
    case DrillStep::Question:
        return stages.askQuestion();
    case DrillStep::Answer:
        return stages.giveAnswer();
    case DrillStep::Judge:
        return stages.judged(ok);
    case DrillStep::Next:
        return stages.nextLesson();
    case DrillStep::Dictate:
        return stages.check();
    case DrillStep::Checked:
        return stages.checked();
    }
    return stages.pickLesson(); // a step outside the enum: start the lesson over
}

} // namespace svk
