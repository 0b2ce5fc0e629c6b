// The drill's question and answer at their own speeds: one repetition of
// the element is mixed as at 1.0, that mix is stretched off the user-
// interface thread through the panel's stretch port and cache, and the part
// is laid out around the stretched sound. What the drill will play next is
// asked for ahead, so a press plays at once.
#include "model/ElementCount.h"
#include "model/SoundLimits.h"
#include "runner/LessonRunner.h"
#include "runner/PlaybackSpeed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace svk {

namespace {

constexpr int32_t kQuestionSounds =
    kFlagQuestionOverlap | kFlagQuestionNormal | kFlagQuestionSilent;
constexpr int32_t kAnswerSounds = kFlagAnswerOverlap | kFlagAnswerNormal | kFlagAnswerSilent;

// A silent turn is the learner's time to speak the element: at a slower
// speed it lasts as long as the slowed element.
uint64_t scaledBytes(uint64_t bytes, int speed, uint32_t frameBytes) {
    if (frameBytes == 0) frameBytes = 1;
    const double frames = std::round(double(bytes / frameBytes) * 100.0 / speed);
    return static_cast<uint64_t>(frames) * frameBytes;
}

bool inFlight(const std::vector<std::pair<SoundBytes, int>>& asked, const std::vector<char>& mix,
              int speed) {
    return std::any_of(asked.begin(), asked.end(),
                       [&](const auto& a) { return a.second == speed && *a.first == mix; });
}

} // namespace

int LessonRunner::partSpeed(int32_t flags) const {
    // The chain plays its sounds in the order guide, question, answer: the
    // first group with a bit left is the sound about to play.
    if (flags & kFlagGuide) return 100;
    if (flags & kQuestionSounds) return speedPercent(settings_.questionSpeed / 100.0);
    if (flags & kAnswerSounds) return speedPercent(settings_.answerSpeed / 100.0);
    return 100;
}

SoundBytes LessonRunner::mixOnce(int32_t tp, int32_t no, bool fg, double ov) {
    const uint32_t size = mixer_.MixCount(tp, no, fg, ov, 0, false);
    if (!m_.MixRefusal.empty()) return nullptr;
    auto mix = std::make_shared<std::vector<char>>(size);
    if (size > 0) mixer_.MixSet(tp, no, fg, ov, mix->data(), 0, false);
    if (!m_.MixRefusal.empty()) return nullptr;
    return mix;
}

bool LessonRunner::playAtSpeed(const SpeedPart& part) {
    if (part.mute) {
        const uint32_t bytes = mixer_.MixCount(part.tp, part.no, part.fg, part.ov, 0, true);
        const uint64_t scaled = scaledBytes(bytes, part.speed, m_.getDataFormat.nBlockAlign);
        if (!m_.MixRefusal.empty() || scaled > limits::soundByteCap(m_.getDataFormat)) {
            reportTooLong(part.tp, part.no, part.repeats, scaled);
            return false;
        }
        return playUnit(part, std::vector<char>(static_cast<size_t>(scaled)));
    }
    const SoundBytes mix = mixOnce(part.tp, part.no, part.fg, part.ov);
    if (!mix) {
        reportTooLong(part.tp, part.no, part.repeats, std::numeric_limits<uint32_t>::max());
        return false;
    }
    if (const SoundBytes ready = stretched_->find(*mix, part.speed)) return playUnit(part, *ready);
    // The chain waits for the stretch: the part counts as played, so the
    // chain does not end at once, and its sound comes with the stretch.
    speedWait_ = SpeedWait{part, mix};
    ++playRequests_;
    playingFlags_ = part.flags;
    if (!inFlight(asked_, *mix, part.speed)) askStretch(mix, part.speed);
    return true;
}

bool LessonRunner::playUnit(const SpeedPart& part, const std::vector<char>& unit) {
    // Each repetition is the element followed by the interval, as at 1.0;
    // the pause follows the last.
    const uint64_t each = uint64_t(unit.size()) + gapBytes(m_.DorIntv);
    const uint64_t pause = gapBytes(part.pause);
    const uint64_t cap = limits::soundByteCap(m_.getDataFormat);
    const uint64_t repeats = static_cast<uint64_t>(part.repeats);
    if (pause > cap || (each > 0 && repeats > (cap - pause) / each)) {
        const uint64_t most = std::numeric_limits<uint32_t>::max();
        reportTooLong(part.tp, part.no, part.repeats,
                      each > 0 && repeats > (most - std::min(most, pause)) / each
                          ? most
                          : each * repeats + pause);
        return false;
    }
    const uint64_t total = each * repeats + pause;
    if (total == 0 || !panel_.allocMixBuf(static_cast<uint32_t>(total))) return false;
    char* out = panel_.mixBuffer();
    if (!unit.empty())
        for (uint64_t r = 0; r < repeats; ++r)
            std::memcpy(out + r * each, unit.data(), unit.size());
    player_.SetOptionWav(panel_.mixBuffer(), panel_.mixSize());
    player_.PlayOptionWav(part.flags, part.byProcFunc);
    ++playRequests_;
    playingFlags_ = part.flags;
    panel_.toggleMixSlot();
    return true;
}

void LessonRunner::askStretch(const SoundBytes& mix, int speed) {
    // The panel's pending marks are left alone: a panel play waits only for
    // a stretch it asked for itself.
    asked_.emplace_back(mix, speed);
    std::weak_ptr<int> alive = alive_;
    stretchPort_->stretch(mix, m_.getDataFormat, speed / 100.0,
                          [this, alive, mix, speed](SoundBytes out, std::string error) {
                              if (alive.expired()) return;
                              stretchDone(mix, speed, std::move(out), error);
                          });
}

void LessonRunner::stretchDone(const SoundBytes& mix, int speed, SoundBytes out,
                               const std::string& error) {
    asked_.erase(std::remove_if(asked_.begin(), asked_.end(),
                                [&](const auto& a) { return a.second == speed && a.first == mix; }),
                 asked_.end());
    if (out) stretched_->put(mix, speed, out);
    if (!speedWait_ || speedWait_->part.speed != speed || *speedWait_->mix != *mix) return;
    SpeedPart part = speedWait_->part;
    speedWait_.reset();
    part.byProcFunc = false; // it plays from here, not from a completion
    if (!out && !stretchFailureSaid_) {
        // Heard at 1.0 rather than not at all, and said once: a module that
        // cannot be opened would otherwise say it at every sound.
        stretchFailureSaid_ = true;
        view_.reportStretchFailure(error);
    }
    if (!playUnit(part, out ? *out : *mix)) endAtOnce(part.flags);
}

void LessonRunner::prepareLesson(const TLesson& l) {
    if (l.tp == kTypeAnnounce || !elementInTable(m_, l.tp, l.no)) return;
    const int question = speedPercent(settings_.questionSpeed / 100.0);
    const int answer = speedPercent(settings_.answerSpeed / 100.0);
    // A dictation plays the normal sound where its question has no overlap.
    const struct {
        bool on, fg;
        int speed;
    } parts[] = {{l.Qov, true, question},
                 {l.Qnm || (l.Qdc && !l.Qov), false, question},
                 {l.Aov, true, answer},
                 {l.Anm, false, answer}};
    for (const auto& p : parts) {
        if (!p.on || p.speed == 100) continue;
        const SoundBytes mix = mixOnce(l.tp, l.no, p.fg, l.ov);
        if (!mix || stretched_->pending(*mix, p.speed) || inFlight(asked_, *mix, p.speed)) continue;
        if (!stretched_->find(*mix, p.speed)) askStretch(mix, p.speed);
    }
}

void LessonRunner::prepareAhead(bool atTop) {
    if (!stretchPort_ || !stretched_) return;
    if (speedPercent(settings_.questionSpeed / 100.0) == 100 &&
        speedPercent(settings_.answerSpeed / 100.0) == 100)
        return;
    if (!atTop) prepareLesson(m_.LsnCur);
    // A random quiz draws its next element at the press: nothing to ask for.
    if (randomMode()) return;
    const int32_t next = atTop ? 0 : m_.LsnNw + 1;
    if (next >= 0 && next < m_.LsnCt && !isYesNo(next)) prepareLesson(lessonAt(next));
}

} // namespace svk
