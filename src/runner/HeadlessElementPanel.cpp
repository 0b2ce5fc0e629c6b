// The element panel's logic over the model: overlap, current element,
// speed, play.
#include "runner/HeadlessElementPanel.h"

#include "model/ElementCount.h"
#include "runner/LessonRunner.h"
#include "runner/PlaybackSpeed.h"

#include <algorithm>
#include <new>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace svk {

void HeadlessElementPanel::setOverlap(bool enabled, double percent) {
    overlapChecked_ = enabled;
    model_.EOvlpFlg = enabled;
    // Any comparison with NaN is false, so the negated test sends NaN to 0 along with negatives.
    if (!(percent >= 0.0)) percent = 0.0; // below 0, and NaN
    if (percent > 100.0) percent = 100.0;
    model_.EOvlp = percent;
    // The text keeps its last enabled value while overlap is off; 12.345 shows as "12.3".
    if (enabled) {
        char text[32];
        std::snprintf(text, sizeof text, "%3.1f", percent);
        overlapText_ = text;
    }
}

void HeadlessElementPanel::selectElement(int32_t tp, int32_t no) {
    // A free element has no number, so -1 is selected whatever was passed.
    if (tp == kTypeFree) no = -1;
    model_.SelectWPS(tp, no);
}

bool HeadlessElementPanel::showable(int32_t tp, int32_t no) const {
    // Only word through sentence types that exist in the table are shown; this also rejects the
    // number one past the last, which prepareAfter may ask for.
    return tp >= kTypeWord && tp <= kTypeSentence && elementInTable(model_, tp, no);
}

std::string HeadlessElementPanel::playCurrentAt(RunnerPlayer& player, int speedPercent,
                                                int32_t flags) {
    // A mix refusal comes back as its text; an empty string means the request went on.
    if (stretchPort_ && speedPercent != 100) {
        const SoundBytes mix = mixCurrent();
        if (!mix) return model_.MixRefusal;
        playStretched(player, mix, speedPercent, flags);
        // Asked after the play starts, so the next element is stretched while this one sounds.
        prepareAfter();
        return {};
    }
    const int32_t tp = model_.crWPStp(), no = model_.crWPSno();
    const uint32_t size = model_.MixCount(tp, no, model_.EOvlpFlg, model_.EOvlp, 0, false);
    if (!model_.MixRefusal.empty()) return model_.MixRefusal;
    if (!allocMixBuf(size)) return {};
    model_.MixSet(tp, no, model_.EOvlpFlg, model_.EOvlp, mixBuffer(), 0, false);
    player.SetOptionWav(mixBuffer(), size);
    player.PlayOptionWav(flags, false);
    toggleMixSlot();
    return {};
}

void HeadlessElementPanel::playStretched(RunnerPlayer& player, const SoundBytes& mix,
                                         int speedPercent, int32_t flags) {
    // A new play replaces whatever was waiting, stopping it on the player if it had begun growing.
    cancelPending();
    if (const SoundBytes ready = stretched_.find(*mix, speedPercent)) {
        playBytes(player, *ready, flags);
        return;
    }
    waiting_ = Waiting{&player, mix, speedPercent, flags, nullptr};
    // A stretch of the same bytes and speed already under way is joined rather than asked for
    // again.
    for (const auto& making : making_)
        if (making->speedPercent == speedPercent && *making->mix == *mix) waiting_->making = making;
    if (!waiting_->making && !stretched_.pending(*mix, speedPercent))
        requestStretch(mix, speedPercent);
    // A stretch made ahead and not yet done plays from the parts it has.
    startGrowing();
}

bool HeadlessElementPanel::playSpanAt(RunnerPlayer& player, const RecordingSpan& span,
                                      int speedPercent, int32_t flags) {
    // Written as a subtraction so offset plus length cannot overflow: offset 100, length 60 in a
    // 150-byte source gives 60 > 50 and is refused.
    if (!model_.pSource || span.bytes == 0 || span.offset > model_.SourceBytes ||
        span.bytes > model_.SourceBytes - span.offset)
        return false;
    if (stretchPort_ && speedPercent != 100) {
        // The span's bytes are the cache's key, so the rounds of a loop
        // after the first play what the first made.
        const char* from = model_.pSource + span.offset;
        SoundBytes mix;
        try {
            // Copying a large span can fail to allocate; the play is then refused.
            mix = std::make_shared<const std::vector<char>>(from, from + span.bytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        playStretched(player, mix, speedPercent, flags);
        return true;
    }
    if (!allocMixBuf(span.bytes)) return false;
    std::memcpy(mixBuffer(), model_.pSource + span.offset, span.bytes);
    player.SetOptionWav(mixBuffer(), span.bytes);
    player.PlayOptionWav(flags, false);
    toggleMixSlot();
    return true;
}

void HeadlessElementPanel::setSpeed(double speed) {
    // The stretch of the element now selected is asked for at once, so a press soon after may find
    // it ready.
    speedPercent_ = speedPercent(speed);
    prepareCurrent();
}

void HeadlessElementPanel::prepareCurrent() {
    prepare(model_.crWPStp(), model_.crWPSno());
}

void HeadlessElementPanel::prepareAfter() {
    // The learner steps through a kind with "＋": the next one is made while
    // this one plays.
    prepare(model_.crWPStp(), model_.crWPSno() + 1);
}

void HeadlessElementPanel::prepare(int32_t tp, int32_t no) {
    // Nothing is prepared at 1.0, without a stretch port or for an element that cannot be shown.
    if (!stretchPort_ || speedPercent_ == 100 || !showable(tp, no)) return;
    const SoundBytes mix = mixOf(tp, no);
    // A stretch asked for or already cached is not asked for again.
    if (!mix || stretched_.pending(*mix, speedPercent_)) return;
    if (stretched_.find(*mix, speedPercent_)) return;
    requestStretch(mix, speedPercent_);
}

SoundBytes HeadlessElementPanel::mixCurrent() {
    return mixOf(model_.crWPStp(), model_.crWPSno());
}

SoundBytes HeadlessElementPanel::mixOf(int32_t tp, int32_t no) {
    const uint32_t size = model_.MixCount(tp, no, model_.EOvlpFlg, model_.EOvlp, 0, false);
    if (!model_.MixRefusal.empty()) return nullptr;
    auto mix = std::make_shared<std::vector<char>>(size);
    model_.MixSet(tp, no, model_.EOvlpFlg, model_.EOvlp, mix->data(), 0, false);
    if (!model_.MixRefusal.empty()) return nullptr;
    return mix;
}

void HeadlessElementPanel::cancelPending() {
    // Only a growing play has reached the player; one still waiting for its first piece needs no
    // stop.
    if (waiting_ && waiting_->growing) waiting_->player->woStop();
    waiting_.reset();
}

void HeadlessElementPanel::requestStretch(SoundBytes mix, int speedPercent) {
    // Marked before the request so prepare() does not ask for the same stretch meanwhile.
    stretched_.setPending(*mix, speedPercent, true);
    const tWAVEFORMATEX& format = model_.getDataFormat;
    auto making = std::make_shared<Making>();
    making->mix = mix;
    making->speedPercent = speedPercent;
    // Room for the length asked for and a second over, which the offline
    // stretcher never comes near.
    const size_t align = std::max<size_t>(format.nBlockAlign, 1);
    // For example 44100 bytes with 4-byte frames at 50 percent: 11025 frames become 22050, plus
    // 44101 frames of room, so 264604 bytes.
    const double frames = double(mix->size() / align) * 100.0 / speedPercent;
    making->bytes.resize((size_t(frames) + format.nSamplesPerSec + 1) * align);
    making_.push_back(making);
    // A play that started waiting with no stretch to join takes this one, so the pieces reach it.
    if (waiting_ && !waiting_->making && waiting_->speedPercent == speedPercent &&
        *waiting_->mix == *mix)
        waiting_->making = making;
    // Both callbacks check alive_ and do nothing once it has expired.
    std::weak_ptr<int> alive = alive_;
    stretchPort_->stretchInPieces(
        mix, format, speedPercent / 100.0,
        [this, alive, making](SoundBytes piece) {
            if (!alive.expired() && piece) pieceCame(making, *piece);
        },
        [this, alive, making](SoundBytes out, std::string error) {
            if (!alive.expired()) stretchDone(making, std::move(out), error);
        });
}

void HeadlessElementPanel::pieceCame(const std::shared_ptr<Making>& making,
                                     const std::vector<char>& piece) {
    // A piece that does not fit marks the stretch as overflowed; no later piece is added and no
    // growing play starts from it.
    if (making->overflow || piece.size() > making->bytes.size() - making->ready) {
        making->overflow = true;
        return;
    }
    if (!piece.empty())
        std::memcpy(making->bytes.data() + making->ready, piece.data(), piece.size());
    making->ready += piece.size();
    // Pieces of a stretch no play waits for only collect in its buffer.
    if (!waiting_ || waiting_->making != making) return;
    if (waiting_->growing)
        waiting_->player->GrowWav(static_cast<uint32_t>(making->ready), false);
    else
        startGrowing();
}

void HeadlessElementPanel::startGrowing() {
    // wantsWhole means the player refused a growing play once; the panel then waits for the whole
    // stretch.
    if (!waiting_ || !waiting_->making || waiting_->growing || waiting_->wantsWhole) return;
    const std::shared_ptr<Making>& making = waiting_->making;
    if (making->ready == 0 || making->overflow) return;
    // Expected length in bytes: 8000 bytes at 80 percent give 10000.
    const double expected = double(making->mix->size()) * 100.0 / waiting_->speedPercent;
    if (!waiting_->player->PlayGrowingWav(making->bytes.data(),
                                          static_cast<uint32_t>(making->ready),
                                          static_cast<uint32_t>(expected), waiting_->flags)) {
        waiting_->wantsWhole = true;
        return;
    }
    waiting_->growing = true;
    // The player reads these bytes until its next request, which comes
    // after this is replaced.
    growingBytes_ = making;
}

void HeadlessElementPanel::stretchDone(const std::shared_ptr<Making>& making, SoundBytes stretched,
                                       const std::string& error) {
    const SoundBytes& mix = making->mix;
    const int speedPercent = making->speedPercent;
    // Removed and unmarked before any return, so a failed stretch can be asked for again later.
    making_.erase(std::remove(making_.begin(), making_.end(), making), making_.end());
    stretched_.setPending(*mix, speedPercent, false);
    if (stretched) stretched_.put(mix, speedPercent, stretched);
    // Only a waiting play of the same bytes and speed goes on; any other finished stretch just
    // fills the cache.
    if (!waiting_ || waiting_->speedPercent != speedPercent || *waiting_->mix != *mix) return;
    // Copied before the reset, which destroys the waiting record.
    const Waiting w = *waiting_;
    waiting_.reset();
    RunnerPlayer& player = *w.player;
    // A growing play whose stretch ended with a different size than its pieces falls through and
    // is restarted with the whole stretched sound.
    if (w.growing && (!stretched || stretched->size() == making->ready)) {
        // The parts were the whole; a stretch that failed midway ends where
        // its parts end.
        player.GrowWav(static_cast<uint32_t>(making->ready), true);
        if (!stretched && onStretchFailure) onStretchFailure(error);
        return;
    }
    if (!stretched) {
        // Heard at 1.0 rather than not at all.
        if (onStretchFailure) onStretchFailure(error);
        playBytes(player, *mix, w.flags);
        return;
    }
    playBytes(player, *stretched, w.flags);
}

void HeadlessElementPanel::playBytes(RunnerPlayer& player, const std::vector<char>& bytes,
                                     int32_t flags) {
    const auto size = static_cast<uint32_t>(bytes.size());
    // Without a buffer nothing plays and nothing is reported.
    if (!buffers_.allocMixBuf(size)) return;
    // An empty sound skips the copy and is still handed to the player at size 0.
    if (size > 0) std::memcpy(buffers_.buffer(), bytes.data(), size);
    player.SetOptionWav(buffers_.buffer(), size);
    player.PlayOptionWav(flags, false);
    buffers_.toggle();
}

} // namespace svk
