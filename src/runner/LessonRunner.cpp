// The drill: step engine, sound chain, random quiz, navigation presses and
// Yes/No runs. Indices that come from a lesson file (lesson, element,
// announcement, section and block numbers, restored positions) are checked
// before any table is read: an index outside its table reads as "nothing"
// (no sound, empty text) or as lesson 0 / section 0 / sentence 0.
#include "runner/LessonRunner.h"

#include "model/Cp932.h"
#include "model/ElementCount.h"
#include "model/SoundLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <tuple>

namespace svk {

const char* const kQuizRandomJpn =
    "\x83\x4e\x83\x43\x83\x59(\x83\x89\x83\x93\x83\x5f\x83\x80)"; // クイズ(ランダム)
// （和訳はありません）
const char* const kNoTranslationJpn =
    "\x81\x69\x98\x61\x96\xf3\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x6a";

namespace {

// The sentinel for "does not fit a 32-bit size": gapBytes caps at it, the lay-out walks return it
// when a sound would overflow, and reportTooLong prints "more than" for it.
constexpr uint32_t kNoRoom = std::numeric_limits<uint32_t>::max();

// Strips every byte up to and including the space (blanks, tabs, CR, LF and other control bytes)
// from both ends, e.g. "\t ab \r\n" gives "ab". Each byte is read as unsigned, so bytes of 0x80
// and above are never stripped.
std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

// Both values are passed as long long to match the "%lld" conversions the callers use; anything
// past 63 characters is cut off by snprintf.
std::string format2(const char* f, int64_t a, int64_t b) {
    char text[64];
    std::snprintf(text, sizeof text, f, static_cast<long long>(a), static_cast<long long>(b));
    return text;
}

// Both parts are trimmed first. "Title " with an empty or blank sub gives "Title"; "A" and "B"
// give "A - B".
std::string titleWithSub(const std::string& title, const std::string& sub) {
    std::string t = trim(title), s = trim(sub);
    return s.empty() ? t : t + " - " + s;
}

// The sounds of a chain in playing order, with what each shows and mixes.
struct ChainSound {
    // bit is the request flag that marks this sound, face the picture shown while it plays, tp the
    // part handed to lsnSound, fg whether the overlapped mix is asked for, and mute whether it is
    // a silent turn.
    int32_t bit;
    FacePicture face;
    int32_t tp;
    bool fg;
    bool mute;
};
// The order is the playing order: startChain and lsnSoundDone both take the first entry whose bit
// is set. So the guide comes first, then the question's overlapped, normal and silent sounds, then
// the answer's.
constexpr ChainSound kChain[] = {
    {kFlagGuide, FacePicture::None, kPartGuide, false, false},
    {kFlagQuestionOverlap, FacePicture::Ear, kPartElement, true, false},
    {kFlagQuestionNormal, FacePicture::Ear, kPartElement, false, false},
    {kFlagQuestionSilent, FacePicture::Mouth, kPartElement, false, true},
    {kFlagAnswerOverlap, FacePicture::Ear, kPartElement, true, false},
    {kFlagAnswerNormal, FacePicture::Ear, kPartElement, false, false},
    {kFlagAnswerSilent, FacePicture::Mouth, kPartElement, false, true},
};

// The bits of the chain's sounds that play the element (all but the guide).
constexpr int32_t kElementSounds = kFlagQuestionOverlap | kFlagQuestionNormal |
                                   kFlagQuestionSilent | kFlagAnswerOverlap | kFlagAnswerNormal |
                                   kFlagAnswerSilent;

// Markers a Yes/No lesson carries in its captions: a yes caption "Ok" asks
// for no level, a no caption "Again" brings the two Again buttons.
constexpr const char* kYesNoPlainOk = "Ok";
constexpr const char* kYesNoAgain = "Again";

// An int32 target from an offset stored in a lesson; -1 when it overflows.
int32_t target(int64_t v) {
    // Offsets come from a lesson file, so a sum such as LsnNw 5 plus YnYgo near INT32_MAX lands
    // outside int32 and yields -1. yesNoTarget then sends -1 to lesson 0.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(v);
}

} // namespace

// The request plays the first sound of the chain whose bit it still carries.
bool playsSilentTurn(int32_t flags) {
    // A panel play is never a drill turn. Otherwise the first chain bit still set decides.
    // QuestionSilent|AnswerNormal gives true; QuestionNormal|AnswerSilent gives false, because the
    // normal sound plays first.
    if (flags & kFlagPanelPlay) return false;
    for (const ChainSound& s : kChain)
        if (flags & s.bit) return s.face == FacePicture::Mouth;
    return false;
}

// Every collaborator is held by reference, so each must outlive the runner.
LessonRunner::LessonRunner(TDorBase& model, RunnerView& view, const LessonSettings& settings,
                           ElementPanel& panel, RunnerPlayer& player, ElementMixer& mixer,
                           RandomSource& random)
    : m_(model), view_(view), settings_(settings), panel_(panel), player_(player), mixer_(mixer),
      random_(random) {}

// ---------------------------------------------------------------- helpers

bool LessonRunner::randomMode() const {
    return settings_.random();
}

void LessonRunner::setOk(const std::string& caption) {
    // Any new OK caption ends a resume offer. offerResume therefore sets resumeOffered_ only after
    // its own setOk call.
    view_.setOkCaption(caption);
    resumeOffered_ = false;
}

void LessonRunner::setNot(const std::string& caption, NotRole role) {
    view_.setNotCaption(caption);
    // The role travels with the caption. pressMayJudge, reportPress and btVPnotClick read it to
    // decide whether Not judges, opens a lesson or does nothing.
    notRole_ = role;
}

// What an ordinary lesson shows around the two main buttons, whatever a Yes/No
// lesson left there: blank Again buttons and both forward buttons usable.
void LessonRunner::showOrdinaryControls() {
    view_.setAgainCaptions("", "");
    view_.setNextSectionEnabled(true);
    view_.setNextBlockEnabled(true);
}

const TLesson& LessonRunner::lessonAt(int32_t i) const {
    // Both the file's count and the vector's size are checked, because they may disagree. Out of
    // range, the result is a static default lesson, so every caller gets a reference that stays
    // valid.
    static const TLesson none{};
    if (i < 0 || i >= m_.LsnCt || static_cast<size_t>(i) >= m_.Lsn.size()) return none;
    return m_.Lsn[static_cast<size_t>(i)];
}

bool LessonRunner::isYesNo(int32_t i) const {
    // A negative LsnNw (no lesson picked yet) is never Yes/No.
    return i >= 0 && i < m_.LsnCt && lessonAt(i).Qyn;
}

int32_t LessonRunner::sectionStart(int32_t g) const {
    // An out-of-range section reads as lesson 0, so navigation falls back to the first lesson.
    if (g < 0 || g >= m_.LsnGrpCt || static_cast<size_t>(g) >= m_.LsnGrp.size()) return 0;
    return m_.LsnGrp[static_cast<size_t>(g)].st;
}

// Likewise, a block outside LsnElm starts at lesson 0.
int32_t LessonRunner::blockStart(int32_t e) const {
    if (e < 0 || e >= m_.LsnElmCt || static_cast<size_t>(e) >= m_.LsnElm.size()) return 0;
    return m_.LsnElm[static_cast<size_t>(e)].st;
}

uint32_t LessonRunner::gapBytes(double seconds) const {
    // Rounded to the nearest integer, a half to the even neighbour (the
    // default rounding mode), then cut back to a frame boundary.
    double bytes = std::nearbyint(static_cast<double>(m_.getDataFormat.nAvgBytesPerSec) * seconds);
    // This also catches NaN and negative seconds, which give no gap. For example, at 44100 bytes/s
    // with a block align of 4, 0.3 s gives 13230 bytes, cut back to 13228.
    if (!(bytes > 0.0)) return 0;
    // Anything at or above the sentinel stays the sentinel, so the callers' overflow checks see
    // it.
    if (bytes >= static_cast<double>(kNoRoom)) return kNoRoom;
    uint32_t g = static_cast<uint32_t>(bytes);
    uint32_t align = m_.getDataFormat.nBlockAlign;
    // An align of 0 is skipped so the modulo never divides by zero.
    if (align > 0) g -= g % align;
    return g;
}

// ---------------------------------------------------------- display routines

void LessonRunner::okPanelOn() {
    view_.setOkPanelColor(kPanelGreen);
}
void LessonRunner::okPanelOff() {
    view_.setOkPanelColor(kPanelGrey);
}
void LessonRunner::notPanelOn() {
    view_.setNotPanelColor(kPanelGreen);
}
void LessonRunner::notPanelOff() {
    view_.setNotPanelColor(kPanelGrey);
}
void LessonRunner::qMemoOn() {
    view_.setQuestionMemoColor(kMemoWhite);
}
void LessonRunner::qMemoOff() {
    view_.setQuestionMemoColor(kMemoGrey);
}
void LessonRunner::aMemoOn() {
    view_.setAnswerMemoColor(kMemoWhite);
}
void LessonRunner::aMemoOff() {
    view_.setAnswerMemoColor(kMemoGrey);
}
void LessonRunner::faceEar() {
    view_.setFace(FacePicture::Ear);
}
void LessonRunner::faceMouth() {
    view_.setFace(FacePicture::Mouth);
}
void LessonRunner::faceNone() {
    view_.setFace(FacePicture::None);
}

void LessonRunner::setQuestionText(const std::string& text, MemoOwner owner) {
    view_.setQuestionMemo(text);
    // An empty memo belongs to nobody, so ynShow's owner check never keeps an empty text as if it
    // were of its sentence.
    questionOwner_ = text.empty() ? MemoOwner{} : owner;
}
void LessonRunner::setAnswerText(const std::string& text, MemoOwner owner) {
    view_.setAnswerMemo(text);
    answerOwner_ = text.empty() ? MemoOwner{} : owner;
}
void LessonRunner::clearMemoTexts() {
    setQuestionText("", {});
    setAnswerText("", {});
    view_.closeDictation(); // it stands in the question memo's place
}

// The note is the comment (Cmt) of the first sentence whose stored range holds the element; a
// sentence matches by its own index. An element outside its table has no note.
std::string LessonRunner::noteOf(int32_t tp, int32_t no) const {
    if (!elementInTable(m_, tp, no)) return {};
    const auto& sentences = m_.ESn();
    for (size_t i = 0; i < sentences.size(); ++i) {
        const Element& s = sentences[i];
        bool holds = false;
        switch (tp) {
        case kTypeSentence:
            holds = static_cast<size_t>(no) == i;
            break;
        case kTypeClause:
            holds = no >= s.ClL() && no <= s.ClH();
            break;
        case kTypePhrase:
            holds = no >= s.PhL() && no <= s.PhH();
            break;
        case kTypeCollocation:
            holds = no >= s.CoL() && no <= s.CoH();
            break;
        case kTypeWord:
            holds = no >= s.WdL() && no <= s.WdH();
            break;
        default:
            break;
        }
        if (holds) return trim(s.Cmt.str());
    }
    return {};
}

// Both texts give "E - J" and one alone gives that one. When both are blank, the guide text is
// left as it was.
void LessonRunner::showGuideText(const std::string& E, const std::string& J) {
    std::string e = trim(E), j = trim(J);
    if (!e.empty() && !j.empty()) {
        view_.setGuideText(e + " - " + j);
    } else if (!e.empty() || !j.empty()) {
        view_.setGuideText(trim(e + j));
    }
}

std::string LessonRunner::lsnElmText(bool english) const {
    const TLesson& c = m_.LsnCur;
    // The element is checked against its table first, so the index i below is valid for whichever
    // table tp names.
    if (!elementInTable(m_, c.tp, c.no)) return {};
    size_t i = static_cast<size_t>(c.no);
    switch (c.tp) {
    case kTypeWord:
        return english ? m_.EWd()[i].Eng : m_.EWd()[i].Jpn;
    case kTypeCollocation:
        return english ? m_.ECo()[i].Eng : m_.ECo()[i].Jpn;
    case kTypePhrase:
        return english ? m_.EPh()[i].Eng : m_.EPh()[i].Jpn;
    case kTypeClause:
        return english ? m_.ECl()[i].Eng : m_.ECl()[i].Jpn;
    case kTypeSentence:
        return english ? m_.ESn()[i].Eng : m_.ESn()[i].Jpn;
    default:
        return {};
    }
}

// ------------------------------------------------------------- step engine

void LessonRunner::lsnAdvance(bool ok) {
    // The press becomes a state-machine event, and its actions are carried out before the new step
    // is stored.
    DrillTransition t = next(step_, ok ? DrillEvent::Ok : DrillEvent::Not, context());
    perform(t.actions);
    step_ = t.step;
    int32_t flags = t.actions.play;
    // What follows a pick depends on the lesson picked: ask again with it in place.
    if (t.actions.pick != LessonPick::None) {
        t = next(step_, DrillEvent::LessonChosen, context());
        perform(t.actions);
        step_ = t.step;
        flags |= t.actions.play;
    }
    // The annotation is shown only while the answer is out or a dictation is checked, and only
    // with drillNotes_ on.
    if ((step_ == DrillStep::Judge || step_ == DrillStep::Checked) && drillNotes_)
        view_.showAnnotation(noteOf(m_.LsnCur.tp, m_.LsnCur.no));
    startChain(flags);
    // atTop_ is set after the chain has started, from the step the transitions left.
    atTop_ = step_ == kStepAtStart; // the last lesson was done
    prepareAhead(atTop_);
}

DrillContext LessonRunner::context() const {
    // The third value is whether a lesson follows. It is true before any lesson (LsnNw < 0) and
    // when LsnNw < LsnCt - 1: with 3 lessons, it is true at 1 and false at 2.
    return {settings_, m_.LsnCur, m_.LsnNw < 0 || m_.LsnNw < m_.LsnCt - 1, dictationMissed_};
}

void LessonRunner::perform(const DrillActions& a) {
    if (a.notJudges) setNot("Not", NotRole::Judges);
    if (a.greyMemos) {
        qMemoOff();
        aMemoOff();
    }
    if (a.clearMemos) clearMemoTexts();
    // The move comes before the pick so pickLesson reads the advanced LsnNw. The guide text and
    // memo texts below come after it, so they are those of the lesson just picked.
    switch (a.move) {
    case LessonMove::Stay:
        break;
    case LessonMove::Advance:
        // The first advance goes from -1 to lesson 0.
        m_.LsnNw = m_.LsnNw < 0 ? 0 : m_.LsnNw + 1;
        break;
    case LessonMove::BackToTop:
        finishCluster();
        break;
    }
    pickLesson(a.pick);
    if (a.guide != GuideText::Keep) {
        const bool jpn = settings_.guideInJapanese();
        if (a.guide == GuideText::Quiz) {
            view_.setGuideText(jpn ? kQuizRandomJpn : "Quiz(Random)");
        } else {
            const TLesson& head = lessonAt(m_.LsnCur.Lsn);
            view_.setGuideText(jpn ? head.lsCmJ : head.lsCmE);
        }
    }
    auto memoText = [this](MemoText t) {
        std::string text;
        const std::string eng = lsnElmText(true), jpn = lsnElmText(false);
        // Lessons of earlier versions carry the English copied into the
        // Japanese text and show it as before; only an empty one is noted.
        const bool untranslated = t.japanese && trim(jpn).empty() && !trim(eng).empty();
        // Each memo line ends in CR LF. An untranslated element shows its English even when only
        // Japanese was asked, then the no-translation line.
        if (t.english || untranslated) text += eng + "\r\n";
        if (t.japanese) text += (untranslated ? std::string(kNoTranslationJpn) : jpn) + "\r\n";
        return text;
    };
    const MemoOwner asked{m_.LsnCur.tp, m_.LsnCur.no};
    if (a.question.shown()) {
        qMemoOn();
        setQuestionText(memoText(a.question), asked);
    }
    if (a.answer.shown()) {
        aMemoOn();
        setAnswerText(memoText(a.answer), asked);
    }
    if (a.dictation == DictationBox::Open) {
        dictationReplays_ = 0;
        dictationMissed_ = false;
        view_.openDictation();
    } else if (a.dictation == DictationBox::Check) {
        checkDictation();
    }
    if (a.ok) setOk(a.ok);
    if (a.levelPanel != DrillActions::Level::Keep)
        view_.setLevelPanelVisible(a.levelPanel == DrillActions::Level::Show);
}

// The stored English text is converted from CP932 to UTF-8 to compare with what was typed.
// dictationMissed_ is set before reporting, and context() then hands it to the state machine.
void LessonRunner::checkDictation() {
    const DictationResult r =
        compareDictation(cp932ToUtf8(lsnElmText(true)), view_.dictationText());
    dictationMissed_ = !r.ok();
    view_.showDictationResult(r, dictationReplays_);
    reportDictation(r);
}

// At least one sound always plays: the overlapped one when Qov is set, and the normal one when Qnm
// is set or Qov is not. So Qov alone gives overlap only, and neither flag gives normal.
int32_t LessonRunner::dictationSounds() const {
    const TLesson& l = m_.LsnCur;
    int32_t flags = 0;
    if (l.Qov) flags |= kFlagQuestionOverlap;
    if (l.Qnm || !l.Qov) flags |= kFlagQuestionNormal;
    return flags;
}

void LessonRunner::replayDictation() {
    if (step_ != DrillStep::Dictate && step_ != DrillStep::Checked) return;
    // Only replays before the check are counted for the report; after it, replaying is free.
    if (step_ == DrillStep::Dictate) ++dictationReplays_;
    startChain(dictationSounds());
}

void LessonRunner::pickLesson(LessonPick pick) {
    if (pick == LessonPick::None) return;
    showOrdinaryControls();
    // pressMayJudge lets judging presses through only once something of this element has been
    // heard.
    elementHeard_ = false; // a new element: nothing of it heard yet
    if (pick == LessonPick::Quiz) {
        drawQuiz();
    } else {
        m_.LsnCur = lessonAt(m_.LsnNw);
        // The block among the blocks, as "Start", the block buttons and the
        // Yes/No runs count: the counter never changes what it counts.
        view_.setPositionLabel(format2("%2lld/%lld", int64_t(m_.LsnCur.Elm) + 1, m_.LsnElmCt));
    }
}

void LessonRunner::startChain(int32_t flags) {
    // A chain without the element's sound leaves nothing to wait for.
    if ((flags & kElementSounds) == 0) elementHeard_ = true;
    for (const ChainSound& s : kChain) {
        // Only the first set bit plays now. The remaining bits ride along in flags, and
        // lsnSoundDone plays them one by one as each ends.
        if (flags & s.bit) {
            view_.setFace(s.face);
            okPanelOff();
            notPanelOff();
            lsnSound(SoundMode::Play, 0, flags, s.fg, s.mute, s.tp, false);
            return;
        }
    }
    // With no sound to play, the drill waits for a press: OK lights, and Not lights only once the
    // answer is out (kFlagAnswered).
    faceNone();
    okPanelOn();
    if (flags & kFlagAnswered) {
        notPanelOn();
    } else {
        notPanelOff();
    }
}

int32_t LessonRunner::lsnSoundDone(int32_t flags) {
    // A panel play is not part of the chain and moves nothing.
    if (flags & kFlagPanelPlay) return 1;
    bool guideEnded = false;
    for (const ChainSound& s : kChain) {
        if (flags & s.bit) {
            // The bit cleared is the first set one, the sound that just ended. For example,
            // Guide|QuestionNormal|AnswerNormal clears Guide and plays QuestionNormal; at its end
            // the element counts as heard, and AnswerNormal follows.
            flags &= ~s.bit; // the sound that has just ended
            guideEnded = s.bit == kFlagGuide;
            break;
        }
    }
    if (!guideEnded) elementHeard_ = true;
    for (const ChainSound& s : kChain) {
        if (s.bit == kFlagGuide) continue; // the guide only ever opens a chain
        if (flags & s.bit) {
            view_.setFace(s.face);
            lsnSound(SoundMode::Play, 0, flags, s.fg, s.mute, kPartElement, true);
            return 1;
        }
    }
    // A Yes/No run with lessons left shows the next one when its sound ends.
    if (flags & kFlagRunGoesOn) {
        ynNext();
        return 1;
    }
    faceNone();
    okPanelOn();
    if (flags & kFlagAnswered) notPanelOn();
    return 1;
}

uint32_t LessonRunner::lsnSound(SoundMode mode, uint32_t ofs, int32_t flags, bool fg, bool Mute,
                                int32_t tp, bool byProcFunc) {
    // Count and Mix only measure or fill a buffer, so a part that plays nothing is ended at once
    // only in Play mode.
    if (mode != SoundMode::Play) return soundPart(mode, ofs, flags, fg, Mute, tp, byProcFunc);
    // A part with nothing to play still ends: the face and the panels then
    // show the drill waiting for a press, not for a sound that never comes.
    const uint64_t before = playRequests_;
    const uint32_t end = soundPart(mode, ofs, flags, fg, Mute, tp, byProcFunc);
    // When soundPart handed no request to the player, nothing will report an end. The end is then
    // run at once so the chain still moves on.
    if (playRequests_ == before) endAtOnce(flags);
    return end;
}

void LessonRunner::endAtOnce(int32_t flags) {
    // lsnSoundDone may start a part that again plays nothing and lands here. Nested calls only
    // queue their flags, and the outermost call drains the queue in order, so a long run of silent
    // parts does not recurse.
    endings_.push_back(flags);
    if (ending_) return; // the outer call runs it after the current ending
    ending_ = true;
    while (!endings_.empty()) {
        const int32_t f = endings_.front();
        endings_.erase(endings_.begin());
        lsnSoundDone(f);
    }
    ending_ = false;
}

uint32_t LessonRunner::soundPart(SoundMode mode, uint32_t ofs, int32_t flags, bool fg, bool Mute,
                                 int32_t tp, bool byProcFunc) {
    // A new sound replaces one still being made at another speed.
    if (mode == SoundMode::Play) speedWait_.reset(); // a new sound replaces one still being made
    // The lesson is copied by value, so this part's values stay fixed while it lays out.
    const TLesson L = m_.LsnCur;
    double ov = L.ov;
    double pause = 0.0;

    // Level scaling of the overlapped sounds of Yes/No lessons.
    if (fg && L.fg && L.Qyn && (L.Qov || L.Aov) && ov > 0.0 && ov < 100.0) {
        if (sk2LvCr == u'H') {
            ov = (ov + 100.0) / 2.0;
        } else if (sk2LvCr == u'L') {
            ov = ov / 2.0;
        }
    }

    int32_t partTp = 0, partNo = 0;
    int64_t repeats = 0;
    bool silent = false; // an element outside its table: only the intervals
    switch (tp) {
    case kPartGuide:
        // A guide plays once, and only when its announcement exists. Its pause is added only when
        // the request carries kFlagGuidePause.
        if (!elementInTable(m_, kTypeAnnounce, L.lsNo)) return ofs;
        partTp = kTypeAnnounce;
        partNo = L.lsNo;
        repeats = 1;
        if (flags & kFlagGuidePause) pause = L.lsPs;
        break;
    case kPartLessonPause:
    case kPartGuidePause: {
        // A pause part lays out nothing and only moves the offset: ofs 1000 plus a 44100-byte gap
        // gives 45100. The result is clamped to the sentinel.
        uint64_t end = uint64_t(ofs) + gapBytes(tp == kPartLessonPause ? L.ps : L.lsPs);
        return end >= kNoRoom ? kNoRoom : static_cast<uint32_t>(end);
    }
    case kPartElement:
        // A type without a table (count below 0) or an announcement is not played as an element.
        if (elementCount(m_, L.tp) < 0 || L.tp == kTypeAnnounce) return ofs;
        if (!elementInTable(m_, L.tp, L.no)) {
            // A damaged lesson's element: its repetitions are the intervals
            // alone, as for an element the mixer has no sound for, so the
            // drill goes on to its judgement.
            silent = true;
            repeats = L.tm;
            break;
        }
        // The panel is given this part's overlap and element before mixing.
        panel_.setOverlap(fg && L.fg, ov);
        panel_.selectElement(L.tp, L.no);
        partTp = L.tp;
        partNo = L.no;
        repeats = L.tm;
        break;
    default:
        return ofs;
    }
    // A repeat count of zero or less from the file lays out nothing.
    if (repeats <= 0) return ofs;

    const uint32_t interval = gapBytes(m_.DorIntv);
    // Lays out (or mixes) every repetition from `from`; kNoRoom when the
    // sound would not fit a 32-bit size.
    auto layOut = [&](bool mix, char* buffer, uint32_t from) -> uint32_t {
        uint64_t o = from;
        for (int64_t r = 0; r < repeats; ++r) {
            uint32_t at = static_cast<uint32_t>(o);
            if (!silent) {
                o = mix ? mixer_.MixSet(partTp, partNo, fg, ov, buffer, at, Mute)
                        : mixer_.MixCount(partTp, partNo, fg, ov, at, Mute);
                // A mixer refusal ends the lay-out with the sentinel, and reportTooLong then shows
                // the mixer's own text.
                if (!m_.MixRefusal.empty()) return kNoRoom; // longer than its recording
            }
            o += interval;
            if (o >= kNoRoom) return kNoRoom;
            // The first repetition fixes the step (12000 above). A step of 0 means the others add
            // nothing. Otherwise the check step * (repeats - 1) <= kNoRoom - o rejects an
            // oversized count without looping.
            if (r == 0 && repeats > 1) {
                // Every repetition lays out the same length: a count from the
                // file that cannot fit, or that adds nothing, is settled now
                // instead of after millions of calls.
                const uint64_t step = o - from;
                if (step == 0) return static_cast<uint32_t>(o);
                if (step > (kNoRoom - o) / static_cast<uint64_t>(repeats - 1)) return kNoRoom;
            }
        }
        return static_cast<uint32_t>(o);
    };

    // Only a played element with a stretch port and stretched_ set can go at another speed. Then
    // playAtSpeed takes over and nothing is laid out here, so the offset is returned unchanged.
    if (mode == SoundMode::Play && tp == kPartElement && !silent && stretchPort_ && stretched_) {
        const int speed = partSpeed(flags);
        if (speed != 100) {
            playAtSpeed({flags, byProcFunc, partTp, partNo, fg, ov, Mute, repeats, pause, speed});
            return ofs;
        }
    }

    // Count only measures. Mix writes at ofs into the panel's buffer, or only measures when there
    // is no buffer.
    if (mode == SoundMode::Count) return layOut(false, nullptr, ofs);
    if (mode == SoundMode::Mix) {
        char* buffer = panel_.mixBuffer();
        if (buffer == nullptr) return layOut(false, nullptr, ofs);
        return layOut(true, buffer, ofs);
    }

    // Play measures first, adds the trailing pause, and checks the total against the format's byte
    // cap before allocating exactly that much.
    uint32_t end = layOut(false, nullptr, ofs);
    uint64_t total = uint64_t(end) + gapBytes(pause);
    if (end == kNoRoom || total > limits::soundByteCap(m_.getDataFormat)) {
        // Too long to play: said, and taken as a sound that has ended at once.
        reportTooLong(partTp, partNo, repeats, end == kNoRoom ? kNoRoom : total);
        return ofs;
    }
    // A zero total, or a buffer that cannot be had, plays nothing, and lsnSound then ends the part
    // at once.
    if (total == 0 || !panel_.allocMixBuf(static_cast<uint32_t>(total))) return ofs;
    layOut(true, panel_.mixBuffer(), ofs);
    player_.SetOptionWav(panel_.mixBuffer(), panel_.mixSize());
    player_.PlayOptionWav(flags, byProcFunc);
    ++playRequests_;
    // pressMayJudge reads playingFlags_ to tell a guide from the element's own sound.
    playingFlags_ = flags;
    panel_.toggleMixSlot();
    // The end offset includes the trailing pause.
    return static_cast<uint32_t>(total);
}

void LessonRunner::reportTooLong(int32_t tp, int32_t no, int64_t repeats, uint64_t bytes) {
    // The mixer's own refusal is preferred. Otherwise an English text gives the type, element,
    // repeats and seconds, with "more than" when the size hit the sentinel.
    std::string detail = m_.MixRefusal;
    if (detail.empty()) {
        const tWAVEFORMATEX& f = m_.getDataFormat;
        char text[200];
        std::snprintf(text, sizeof text,
                      "type %d element %d played %lld times would sound %s%.3f s; a sound may "
                      "last at most %.0f s",
                      tp, no, static_cast<long long>(repeats), bytes >= kNoRoom ? "more than " : "",
                      limits::bytesToSeconds(f, bytes), limits::kMaxSoundSeconds);
        detail = text;
    }
    view_.reportSoundRefused(detail);
}

void LessonRunner::lsnBackToTop() {
    // Whatever was asked last is over: neither memo keeps its text.
    clearMemoTexts();
    qMemoOff();
    aMemoOff();
    // A new run starts from scratch: the run's record is cleared and its start time is taken again
    // at the next OK.
    run_ = {};
    runStarted_ = false;
    setOk("Start");
    view_.setLevelPanelVisible(true);
    setNot("", NotRole::Inactive);
    okPanelOn();
    notPanelOff();
    faceNone();
    showOrdinaryControls();
    m_.LsnNw = 0;
    if (m_.LsnCt > 0) {
        const TLesson& first = lessonAt(0);
        view_.setPositionLabel(format2("%2lld/%lld", int64_t(first.Elm) + 1, m_.LsnElmCt));
        showGuideText(first.lsCmE, first.lsCmJ);
    } else {
        // With no lessons, the label reads " 0/N".
        view_.setPositionLabel(format2("%2lld/%lld", 0, m_.LsnElmCt));
    }
    step_ = kStepAtStart;
    rndSnNo = 0;
    speedWait_.reset();
    player_.woStop();
    if (sink_) sink_->backAtTop();
    atTop_ = true;
    // prepareAhead gets true here, the same value lsnAdvance passes once the last lesson is done.
    prepareAhead(true);
}

void LessonRunner::lessonLoaded() {
    // The view's memos are blanked directly, and lsnBackToTop then also clears the texts and their
    // owners through clearMemoTexts.
    view_.setQuestionMemo("");
    view_.setAnswerMemo("");
    qMemoOff();
    aMemoOff();
    view_.setGuideText("");
    faceNone();
    lsnBackToTop();
}

void LessonRunner::offerResume() {
    notPanelOn();
    setNot("Load", NotRole::OpensLesson);
    // setOk clears resumeOffered_, so the flag must be set after it.
    setOk("Continue");
    resumeOffered_ = true;
    view_.setLevelPanelVisible(true);
}

void LessonRunner::showStart() {
    notPanelOff();
    setOk("Start");
    setNot("", NotRole::Inactive);
    view_.setLevelPanelVisible(true);
}

// ------------------------------------------------------------- random quiz

void LessonRunner::drawQuiz() {
    // Each ticked kind contributes a range of indices. One draw over the joined ranges makes every
    // element equally likely, so kinds weigh by their size. For example, 10 words and 5 phrases
    // give n = 15; r = 12 skips the words (leaving 2) and picks phrase low + 2.
    TLesson& c = m_.LsnCur;
    struct Kind {
        bool ticked;
        int32_t tp;
        int64_t low;   // first index of the kind's range
        int64_t count; // size of the range when ticked, else 0
    };
    Kind kinds[] = {
        {settings_.kinds.word, kTypeWord, 0, 0},
        {settings_.kinds.collocation, kTypeCollocation, 0, 0},
        {settings_.kinds.phrase, kTypePhrase, 0, 0},
        {settings_.kinds.clause, kTypeClause, 0, 0},
        {settings_.kinds.sentence, kTypeSentence, 0, 0},
    };
    // A kind without a table counts as empty.
    auto tableCount = [&](int32_t tp) -> int64_t { return std::max(elementCount(m_, tp), 0); };
    // A stored range [l, h] of elements; empty when it is reversed or leaves
    // its table.
    auto range = [&](int32_t tp, int32_t l, int32_t h) -> std::pair<int64_t, int64_t> {
        // Range 4..7 gives {4, 4}. A reversed range, or one that leaves its table, gives an empty
        // kind.
        if (h < l || l < 0 || h >= tableCount(tp)) return {0, 0};
        return {l, int64_t(h) - l + 1};
    };

    bool chosen = false;
    int64_t wordLow = 0, wordCount = 0; // the fallback when no kind is ticked
    // Under All, whole tables are drawn from, starting at index 0, with no sentence position to
    // show.
    if (settings_.range == RandomRange::All) {
        for (Kind& k : kinds)
            k.count = tableCount(k.tp);
        wordCount = kinds[0].count;
        view_.setPositionLabel("-");
    } else {
        int64_t sentences = tableCount(kTypeSentence);
        // A stored sentence position outside the table restarts at sentence 0.
        if (rndSnNo < 0 || rndSnNo >= sentences) rndSnNo = 0;
        if (sentences > 0) {
            const Element& s = m_.ESn()[static_cast<size_t>(rndSnNo)];
            std::tie(kinds[0].low, kinds[0].count) = range(kTypeWord, s.WdL(), s.WdH());
            std::tie(kinds[1].low, kinds[1].count) = range(kTypeCollocation, s.CoL(), s.CoH());
            std::tie(kinds[2].low, kinds[2].count) = range(kTypePhrase, s.PhL(), s.PhH());
            std::tie(kinds[3].low, kinds[3].count) = range(kTypeClause, s.ClL(), s.ClH());
            // The sentence kind holds only the sentence itself.
            kinds[4].low = rndSnNo;
            kinds[4].count = 1;
            wordLow = kinds[0].low;
            wordCount = kinds[0].count;
        }
        view_.setPositionLabel(format2("%lld / %lld", int64_t(rndSnNo) + 1, m_.ESnCt()));
    }
    int64_t n = 0;
    for (Kind& k : kinds) {
        // Unticked kinds are zeroed only now, so the word range above survives as the fallback.
        if (!k.ticked) k.count = 0;
        n += k.count;
    }
    // The total is capped so it fits the int32 argument of uniformInt.
    n = std::min<int64_t>(n, std::numeric_limits<int32_t>::max());
    if (n == 0) {
        // No kind ticked (or nothing in the ticked kinds): a word.
        if (wordCount > 0) {
            c.tp = kTypeWord;
            c.no = static_cast<int32_t>(
                wordLow + random_.uniformInt(static_cast<int32_t>(
                              std::min<int64_t>(wordCount, std::numeric_limits<int32_t>::max()))));
            chosen = true;
        }
    } else {
        int64_t r = random_.uniformInt(static_cast<int32_t>(n));
        for (const Kind& k : kinds) {
            if (k.count == 0) continue;
            if (r < k.count) {
                c.tp = k.tp;
                c.no = static_cast<int32_t>(k.low + r);
                chosen = true;
                break;
            }
            r -= k.count;
        }
    }
    if (!chosen) {
        // Nothing to draw from: a quiz with nothing to play or show.
        c.tp = kTypeNone;
        c.no = -1;
    }

    // The overlap text bounds are read with 20 and 80 passed as fallbacks, and a fraction is taken
    // between them: 20, 80 and 0.5 give 50.
    double min = textToReal(settings_.overlapMin, 20.0);
    double max = textToReal(settings_.overlapMax, 80.0);
    c.ov = min + random_.uniformReal() * (max - min);

    // A quiz element plays once, may overlap, has no pause or announcement, and asks and answers
    // in the forms ticked in the settings.
    c.tm = 1;
    c.fg = true;
    c.ps = 0.0;
    c.Qov = settings_.question.overlap;
    c.Qnm = settings_.question.normal;
    c.Qen = settings_.question.english;
    c.Qjp = settings_.question.japanese;
    c.Qrp = settings_.question.silent;
    c.Qdc = settings_.dictation;
    c.Aov = settings_.answer.overlap;
    c.Anm = settings_.answer.normal;
    c.Aen = settings_.answer.english;
    c.Ajp = settings_.answer.japanese;
    c.Arp = settings_.answer.silent;
    c.Lsn = 0;
    c.Grp = 0;
    c.lsEx = false;
    c.lsNo = 0;
    c.cmE.clear();
    c.cmJ.clear();
    c.lsCmE = "Quiz(Random)";
    c.lsCmJ = kQuizRandomJpn;
}

// ------------------------------------------------------------------ presses

void LessonRunner::runOrdinary(int32_t i) {
    // In random mode a run needs no lesson, since the quiz draws its own.
    if (!randomMode() && m_.LsnCt <= 0) return; // no lesson to run
    m_.LsnNw = i;
    // Starting from Ready lets the state machine take the first step of the lesson as for an OK.
    setStep(DrillStep::Ready);
    m_.LsnCur = lessonAt(i);
    lsnAdvance(true);
}

void LessonRunner::startByKind(int32_t i) {
    if (isYesNo(i)) {
        m_.LsnNw = i;
        ynShow(i);
    } else {
        runOrdinary(i);
    }
}

void LessonRunner::btVPokClick() {
    // A press that comes before anything of the element was heard does nothing at all, not even
    // setting the level.
    if (!pressMayJudge()) return;
    // The run's start time is taken once, at the first OK that is not the open-a-lesson press.
    if (!runStarted_ && step() != DrillStep::NoLesson) {
        runStarted_ = true;
        runStart_ = now_();
    }
    if (reportPress(DrillVerdict::Ok)) countJudgement(DrillVerdict::Ok);
    char level = view_.selectedLevel();
    // Any level other than L or H reads as M; both the current and the saved letter take it.
    char16_t letter = level == 'L' ? u'L' : level == 'H' ? u'H' : u'M';
    sk2LvCr = letter;
    sk2LvSv = letter;
    if (step() == DrillStep::NoLesson) {
        view_.openLessonByDialog();
        return;
    }
    if (isYesNo(m_.LsnNw)) {
        // Yes moves by the lesson's stored offset: at lesson 4 with YnYgo 3, it moves to lesson 7.
        yesNoTarget(target(int64_t(m_.LsnNw) + lessonAt(m_.LsnNw).YnYgo));
    } else {
        lsnAdvance(true);
    }
}

void LessonRunner::btVPnotClick() {
    if (!pressMayJudge()) return;
    if (reportPress(DrillVerdict::Not)) countJudgement(DrillVerdict::Not);
    sk2LvCr = u'M';
    // Not always resets the level to M, even when it only opens a lesson.
    if (notRole_ == NotRole::OpensLesson) {
        view_.openLessonByDialog();
        return;
    }
    if (notRole_ == NotRole::Inactive) return;
    if (isYesNo(m_.LsnNw)) {
        // Not goes back by YnNbk, counted from the lesson after this one: at lesson 6 with YnNbk
        // -3, it goes to lesson 4.
        yesNoTarget(target(int64_t(m_.LsnNw) + lessonAt(m_.LsnNw).YnNbk + 1));
    } else {
        lsnAdvance(false);
    }
}

void LessonRunner::btSkLClick() {
    if (!pressMayJudge()) return;
    if (reportPress(DrillVerdict::AgainLow)) countJudgement(DrillVerdict::AgainLow);
    sk2LvCr = u'L';
    // In ordinary lessons, the Again buttons only set the level letter.
    if (notRole_ == NotRole::Judges && isYesNo(m_.LsnNw))
        yesNoTarget(target(int64_t(m_.LsnNw) + lessonAt(m_.LsnNw).YnNbk + 1));
}

void LessonRunner::btSkHClick() {
    if (!pressMayJudge()) return;
    if (reportPress(DrillVerdict::AgainHigh)) countJudgement(DrillVerdict::AgainHigh);
    sk2LvCr = u'H';
    if (notRole_ == NotRole::Judges && isYesNo(m_.LsnNw))
        yesNoTarget(target(int64_t(m_.LsnNw) + lessonAt(m_.LsnNw).YnNbk + 1));
}

void LessonRunner::btAllBackClick() {
    startByKind(0);
}

void LessonRunner::btElmPrevClick() {
    if (randomMode()) return;
    int32_t e = lessonAt(m_.LsnNw).Elm;
    // canDrop is false in the first block and for a block number outside the table.
    bool canDrop = e > 0 && e < m_.LsnElmCt;
    if (isYesNo(m_.LsnNw)) {
        // A Yes/No run always goes to the previous block's start. An ordinary lesson first goes
        // back to the start of its own block: from lesson 12 in a block starting at 10 to 10, and
        // from 10 to the previous block.
        if (canDrop) --e;
        m_.LsnNw = blockStart(e);
        ynShow(m_.LsnNw);
    } else {
        if (m_.LsnNw == blockStart(e) && canDrop) --e;
        runOrdinary(blockStart(e));
    }
}

void LessonRunner::btElmNextClick() {
    if (randomMode()) return;
    int32_t e = lessonAt(m_.LsnNw).Elm;
    // After the last block, or from an unknown one, it wraps to block 0.
    e = (e < 0 || e >= m_.LsnElmCt - 1) ? 0 : e + 1;
    startByKind(blockStart(e));
}

void LessonRunner::btVPprevSectionClick() {
    if (randomMode()) {
        // Only a quiz within one sentence has sections to step through, namely the sentences.
        if (settings_.range != RandomRange::InSentence) return;
        if (rndSnNo > 0 && rndSnNo < m_.ESnCt()) {
            --rndSnNo;
            view_.setPositionLabel(format2("%lld / %lld", int64_t(rndSnNo) + 1, m_.ESnCt()));
            setStep(DrillStep::Ready);
            lsnAdvance(true);
        }
        return;
    }
    int32_t g = lessonAt(m_.LsnNw).Grp;
    bool canDrop = g > 0 && g < m_.LsnGrpCt;
    if (isYesNo(m_.LsnNw)) {
        if (canDrop) --g;
        m_.LsnNw = sectionStart(g);
        ynShow(m_.LsnNw);
    } else {
        // As with blocks, a lesson inside a section goes to its start first, and one at the start
        // goes to the previous section.
        if (m_.LsnNw == sectionStart(g) && canDrop) --g;
        runOrdinary(sectionStart(g));
    }
}

void LessonRunner::btVPnextSectionClick() {
    if (randomMode()) {
        if (settings_.range != RandomRange::InSentence) return;
        if (rndSnNo >= 0 && rndSnNo < m_.ESnCt() - 1) {
            ++rndSnNo;
            view_.setPositionLabel(format2("%lld / %lld", int64_t(rndSnNo) + 1, m_.ESnCt()));
            setStep(DrillStep::Ready);
            lsnAdvance(true);
        }
        return;
    }
    int32_t g = lessonAt(m_.LsnNw).Grp;
    // After the last section, it wraps to section 0.
    g = (g < 0 || g >= m_.LsnGrpCt - 1) ? 0 : g + 1;
    startByKind(sectionStart(g));
}

// -------------------------------------------------------------- navigation

void LessonRunner::lsnGoto(int32_t n) {
    // Nothing is played: the drill is set to Ready at the lesson, with its block label and the
    // guide text of its section's first lesson.
    if (n < 0 || n >= m_.LsnCt) n = 0; // a position from another file
    m_.LsnNw = n;
    setStep(DrillStep::Ready);
    m_.LsnCur = lessonAt(n);
    if (m_.LsnCt > 0) {
        view_.setPositionLabel(format2("%2lld/%lld", int64_t(lessonAt(n).Elm) + 1, m_.LsnElmCt));
    } else {
        view_.setPositionLabel(format2("%2lld/%lld", 0, m_.LsnElmCt));
    }
    // The section is the one of the lesson that LsnCur.Lsn names, not necessarily of lesson n
    // itself.
    const TLesson& h = lessonAt(sectionStart(lessonAt(m_.LsnCur.Lsn).Grp));
    showGuideText(h.lsCmE, h.lsCmJ);
}

void LessonRunner::lsnGotoGroup(int32_t g) {
    lsnGoto(sectionStart(g));
}

void LessonRunner::showLsnTitle() {
    std::string sub;
    // An out-of-range cluster index gives no sub-title.
    if (m_.LsnClstNw >= 0 && static_cast<size_t>(m_.LsnClstNw) < m_.LsnClstInfoX.size())
        sub = m_.LsnClstInfoX[static_cast<size_t>(m_.LsnClstNw)].Title;
    view_.setWindowCaption(titleWithSub(m_.DorTitle, sub));
    // The cluster box shows the 1-based number and "/count", e.g. "3" and "/5".
    view_.setClusterBox(std::to_string(int64_t(m_.LsnClstNw) + 1),
                        std::string("/").append(std::to_string(m_.LsnClstCt)));
}

void LessonRunner::lsnClstChanged(int32_t nw) {
    // The cluster is selected in the model before the position and title are read. lsnBackToTop
    // then resets LsnNw to 0 for the new cluster.
    m_.selLsnClstX(nw);
    lsnGotoGroup(0);
    showLsnTitle();
    lsnBackToTop();
}

// ----------------------------------------------------------- Yes/No lessons

void LessonRunner::ynShow(int32_t start) {
    if (m_.LsnCt <= 0) return;
    if (start < 0 || start >= m_.LsnCt) start = 0;
    // While a resume is offered, a run starts at its block's start.
    if (resumeOffered_) start = blockStart(lessonAt(start).Elm);
    int32_t stop = m_.LsnCt - 1;
    // A run reaches from start to the first lesson with a Yes or No jump, or to the last lesson.
    // With start 5 and YnYgo 2 on lesson 7, lessons 5 to 7 form one run, shown with lesson 7's
    // captions.
    for (int32_t i = start; i < m_.LsnCt; ++i) {
        if (lessonAt(i).YnYgo != 0 || lessonAt(i).YnNbk != 0) {
            stop = i;
            break;
        }
    }
    m_.LsnNw = start;
    const TLesson& first = lessonAt(start);
    const TLesson& last = lessonAt(stop);
    const TLesson& head = lessonAt(sectionStart(first.Grp));

    view_.closeDictation(); // a Yes/No lesson asks no dictation
    faceEar();
    okPanelOff();
    notPanelOff();
    ynSetNavEnabled();

    // A run that reaches the last lesson offers "Back To Top" instead of its yes caption.
    const bool runEnds = stop >= m_.LsnCt - 1;
    setOk(runEnds ? std::string("Back To Top") : last.YnYstr);
    // An empty no caption leaves Not inactive.
    setNot(last.YnNstr, last.YnNstr.empty() ? NotRole::Inactive : NotRole::Judges);
    // The level panel is hidden only when the yes caption is "Ok" and the run does not end.
    view_.setLevelPanelVisible(runEnds || last.YnYstr != kYesNoPlainOk);
    if (last.YnNstr == kYesNoAgain) {
        view_.setAgainCaptions("Again(L)", "Again(H)");
    } else {
        view_.setAgainCaptions("", "");
    }
    view_.setPositionLabel(format2("%2lld/%lld", int64_t(last.Elm) + 1, m_.LsnElmCt));

    // The lesson's texts: its `no` read as a sentence.
    const Element* s = nullptr;
    // A `no` outside the sentence table gives no texts.
    if (elementInTable(m_, kTypeSentence, first.no)) s = &m_.ESn()[static_cast<size_t>(first.no)];
    const std::string eng = s ? trim(s->Eng) : std::string();
    std::string jpn = s ? trim(s->Jpn) : std::string();
    // An empty Japanese text shows the English with the no-translation line under it.
    if (jpn.empty() && !eng.empty()) jpn = eng + "\r\n" + kNoTranslationJpn;
    const MemoOwner asked = s ? MemoOwner{kTypeSentence, first.no} : MemoOwner{};
    // Each flag is applied in turn: clear, then English, then Japanese, so Japanese wins when both
    // are set.
    if (first.Qcl) setQuestionText("", {});
    if (first.Qen) setQuestionText(eng, asked);
    if (first.Qjp) setQuestionText(jpn, asked);
    if (first.Qen || first.Qjp) view_.showAnnotation(s ? trim(s->Cmt) : std::string());
    if (first.Acl) setAnswerText("", {});
    if (first.Aen) setAnswerText(eng, asked);
    if (first.Ajp) setAnswerText(jpn, asked);
    // A memo this lesson leaves alone keeps only a text of the same sentence.
    if (questionOwner_ != asked) setQuestionText("", {});
    if (answerOwner_ != asked) setAnswerText("", {});
    elementHeard_ = false;

    showGuideText(head.lsCmE, head.lsCmJ);
    // Only start plays now. With more of the run left, the RunGoesOn flag makes the sound's end
    // show the next lesson; at the run's end, Answered lights the Not panel.
    lsnPlayRange(start, start, start < stop ? kFlagRunGoesOn : kFlagAnswered);
}

void LessonRunner::ynNext() {
    // An overflowing offset gives -1, which ynShow reads as lesson 0.
    ynShow(target(int64_t(m_.LsnNw) + 1));
}

void LessonRunner::yesNoTarget(int32_t t) {
    if (t < 0 || t >= m_.LsnCt) t = 0; // past either end: the first lesson
    // A jump out of the Yes/No lessons lands on an ordinary lesson: it runs
    // as one, instead of as a silent part of a run.
    startByKind(t);
}

void LessonRunner::lsnPlayRange(int32_t first, int32_t last, int32_t flags) {
    // Both passes set LsnNw and LsnCur to each lesson in turn, because soundPart reads LsnCur.
    // Parts get flags -1, so every bit, including the guide pause, holds. Count and Mix never end
    // a part at once. LsnNw is restored afterwards, while LsnCur stays at the last lesson walked.
    speedWait_.reset();
    const int32_t saved = m_.LsnNw;
    auto walk = [&](SoundMode mode) -> uint32_t {
        uint32_t o = 0;
        // Once a lesson overflows, the walk stops and returns the sentinel.
        for (int32_t i = first; i <= last && o != kNoRoom; ++i) {
            m_.LsnNw = i;
            m_.LsnCur = lessonAt(i);
            const TLesson c = m_.LsnCur;
            if (c.lsEx) {
                o = lsnSound(mode, o, -1, false, false, kPartGuide, false);
                if (c.lsPs > 0) o = lsnSound(mode, o, -1, false, false, kPartGuidePause, false);
            }
            if (c.Qov) o = lsnSound(mode, o, -1, true, false, kPartElement, false);
            if (c.Qnm) o = lsnSound(mode, o, -1, false, false, kPartElement, false);
            if (c.Qrp) o = lsnSound(mode, o, -1, false, true, kPartElement, false);
            if (c.Aov) o = lsnSound(mode, o, -1, true, false, kPartElement, false);
            if (c.Anm) o = lsnSound(mode, o, -1, false, false, kPartElement, false);
            if (c.Arp) o = lsnSound(mode, o, -1, false, true, kPartElement, false);
            // The lesson pause falls only between lessons, never after the last.
            if (i < last && c.ps > 0)
                o = lsnSound(mode, o, -1, false, false, kPartLessonPause, false);
        }
        return o;
    };
    uint32_t size = walk(SoundMode::Count);
    if (size == kNoRoom || size > limits::soundByteCap(m_.getDataFormat)) {
        // The report names the last lesson walked. The run then goes on as if its sound had ended.
        reportTooLong(m_.LsnCur.tp, m_.LsnCur.no, m_.LsnCur.tm, size);
        m_.LsnNw = saved;
        endAtOnce(flags);
        return;
    }
    // Nothing to lay out (a lesson of texts only), or too long to hold: the
    // run goes on, or waits for a press, as if the sound had ended.
    bool ready = size > 0 && panel_.allocMixBuf(size);
    if (ready) walk(SoundMode::Mix);
    m_.LsnNw = saved;
    if (!ready) {
        endAtOnce(flags);
        return;
    }
    player_.SetOptionWav(panel_.mixBuffer(), panel_.mixSize());
    player_.PlayOptionWav(flags, false);
    ++playRequests_;
    playingFlags_ = flags;
    panel_.toggleMixSlot();
}

void LessonRunner::ynSetNavEnabled() {
    const TLesson& c = lessonAt(m_.LsnNw);
    // The forward buttons are disabled in the last section or block.
    view_.setNextSectionEnabled(c.Grp < m_.LsnGrpCt - 1);
    view_.setNextBlockEnabled(c.Elm < m_.LsnElmCt - 1);
}

} // namespace svk
