// The take session: recording by request, saving, playing beside the model.
#include "takes/TakeSession.h"

#include "model/PlayableKind.h"
#include "runner/LessonRunner.h"
#include "takes/ElementSound.h"
#include "takes/TakeEnd.h"

#include <algorithm>

namespace svk::takes {

TakeSession::TakeSession(Ports ports) : p_(std::move(ports)) {}

namespace {

const char* inputResultName(InputResult r) {
    switch (r) {
    case InputResult::Ok:
        return "ok";
    case InputResult::NoServer:
        return "no sound server";
    case InputResult::NoDevice:
        return "no such input";
    case InputResult::Busy:
        return "input busy";
    case InputResult::Denied:
        return "access denied";
    case InputResult::BadFormat:
        return "format refused";
    case InputResult::Failed:
        break;
    }
    return "failed";
}

} // namespace

void TakeSession::setSettings(const RecordingSettings& s) {
    // Changed settings are a fresh start after a failed input.
    if (s.enabled != settings_.enabled || s.source != settings_.source) paused_ = false;
    settings_ = s;
    TakeLimits limits;
    limits.keepPerElement = s.keepPerElement;
    limits.maxTotalBytes = uint64_t(std::max(1, s.capMegabytes)) * 1024 * 1024;
    p_.store.setLimits(limits);
}

void TakeSession::requestStarting(int32_t flags, uint32_t bytes) {
    if (ownPlay_) return;
    // Whatever plays next cuts a take whose request has not ended.
    if (recording_) {
        p_.recorder.cancel();
        recording_ = false;
    }
    const TDorBase& m = p_.model;
    const bool drill = settings_.enabled && !paused_ && !(flags & kFlagPanelPlay);
    if ((flags & kFlagPanelPlay) && panelArmed_) {
        panelArmed_ = false;
        startTake(flags, bytes, m.crWPStp(), m.crWPSno(), m.EOvlpFlg, m.EOvlp);
    } else if (drill && playsSilentTurn(flags)) {
        startTake(flags, bytes, m.LsnCur.tp, m.LsnCur.no, false, 0);
    } else if (drill && (flags & (kFlagQuestionSilent | kFlagAnswerSilent))) {
        // A silent turn comes later in this chain: the input opens now, so
        // it runs (and a sleeping microphone is awake) when the turn starts.
        if (!warm_ && openInput()) warm_ = true;
    } else if (warm_) {
        warm_ = false;
        p_.recorder.cancel();
    }
}

bool TakeSession::openInput() {
    const tWAVEFORMATEX& f = p_.model.getDataFormat;
    if (f.nBlockAlign == 0 || f.nSamplesPerSec == 0) return false;
    const InputResult r = p_.recorder.start(f.nSamplesPerSec, settings_.source);
    if (r == InputResult::Ok) return true;
    // One message; the drill goes on without recording.
    paused_ = true;
    const std::string input = settings_.source.empty() ? "default input" : settings_.source;
    if (tell)
        tell(TakeNotice::InputUnavailable,
             "input \"" + input + "\": " + inputResultName(r) + ": " + p_.recorder.lastError());
    return false;
}

void TakeSession::startTake(int32_t flags, uint32_t bytes, int32_t tp, int32_t no, bool overlap,
                            double percent) {
    const tWAVEFORMATEX& f = p_.model.getDataFormat;
    if (f.nBlockAlign == 0 || bytes == 0) return;
    // An input opened ahead of this turn goes on; else it opens now.
    const bool ready = warm_ && p_.recorder.active();
    warm_ = false;
    if (!ready && !openInput()) return;
    recording_ = true;
    takeFlags_ = flags;
    // A shadower lags the model by a few tenths of a second: the take runs
    // on past the turn by the tail, so the last word is not cut off, and is
    // captured a little further still in case the learner speaks on there
    // (cut back to the learner's last sound when the take is ready).
    takeLeast_ =
        bytes / f.nBlockAlign + size_t(std::max(0, settings_.tailMs)) * f.nSamplesPerSec / 1000;
    takeSamples_ =
        takeLeast_ + (settings_.tailMs > 0 ? size_t(kMostRunOnMs) * f.nSamplesPerSec / 1000 : 0);
    requestedAt_ = std::chrono::steady_clock::now();
    // The model is made while the learner speaks, so the comparison can be
    // under way (its words aligned) before the take ends.
    of_ = CompareInput{};
    of_.rate = int(f.nSamplesPerSec);
    of_.model = elementMono(p_.model, tp, no, overlap, percent);
    if (!overlap) of_.words = elementWords(p_.model, tp, no);
    of_.element = elementKind(tp);
    of_.elementNo = no;
    ofKey_ = {tp, no};
    if (takeStarting) takeStarting(of_);
}

void TakeSession::requestEnded(int32_t flags) {
    if (!recording_ || flags != takeFlags_) return;
    recording_ = false;
    SteadyTime heard = requestedAt_; // a device that cannot tell: the request's moment
    if (p_.requestHeardAt) p_.requestHeardAt(heard);
    p_.recorder.finish(heard, takeSamples_,
                       [this, of = std::move(of_), key = ofKey_,
                        least = takeLeast_](std::vector<int16_t> take) mutable {
                           take.resize(takeEndAfterSpeech(take, unsigned(of.rate), least));
                           of.take = std::move(take);
                           finished(key, std::move(of));
                       });
}

void TakeSession::finished(TakeKey key, CompareInput in) {
    last_ = std::move(in);
    last_.elementType = key.tp;
    const uint64_t takeNo = ++lastNo_;

    const std::string hash = p_.lessonHash ? p_.lessonHash() : std::string();
    if (hash.empty()) {
        if (takeReady) takeReady(last_);
        return;
    }
    const svk::takes::TakeKey stored{hash, key.tp, key.no};
    const int64_t at = p_.nowMs ? p_.nowMs() : 0;
    if (!p_.postToUi) {
        saved(takeNo, p_.store.save(stored, last_.take, unsigned(last_.rate), at));
        return;
    }
    // Encoding and writing a take take tens of milliseconds: the worker does
    // them while the drill goes on; the take is heard at once meanwhile.
    p_.store.saveLater(
        stored, last_.take, unsigned(last_.rate), at,
        [this, alive = std::weak_ptr<bool>(alive_), post = p_.postToUi, takeNo](TakeResult r) {
            post([this, alive, takeNo, r = std::move(r)] {
                if (!alive.expired()) saved(takeNo, r);
            });
        });
}

void TakeSession::saved(uint64_t takeNo, const TakeResult& result) {
    // A failed save is told even when a newer take or lesson came meanwhile.
    if (!result.ok() && tell)
        tell(result.error == TakeError::DiskFull ? TakeNotice::SaveFailedDiskFull
                                                 : TakeNotice::SaveFailed,
             result.detail);
    if (takeNo != lastNo_) return; // its comparison is no longer the one to offer
    int64_t at = 0;
    if (result.ok() && takeTimeOfPath(result.path, at)) last_.recordedAtMs = at;
    if (takeReady) takeReady(last_);
}

void TakeSession::lessonChanged() {
    p_.recorder.cancelAll();
    recording_ = false;
    warm_ = false;
    panelArmed_ = false;
    last_ = CompareInput{};
    ++lastNo_;
}

bool TakeSession::restoreNewest() {
    const std::string hash = p_.lessonHash ? p_.lessonHash() : std::string();
    svk::takes::TakeKey key;
    StoredTake take;
    if (hash.empty() || !newestTakeOf(p_.store, hash, key, take)) return false;
    return useStoredTake(key.tp, key.no, take);
}

bool TakeSession::useStoredTake(int32_t tp, int32_t no, const StoredTake& take) {
    const tWAVEFORMATEX& f = p_.model.getDataFormat;
    if (f.nBlockAlign == 0 || f.nSamplesPerSec == 0 || !isPlayableKind(tp) || no < 0) return false;
    CompareInput in;
    unsigned rate = 0;
    if (!p_.store.load(take.path, in.take, rate).ok() || rate != f.nSamplesPerSec) return false;
    in.rate = int(rate);
    in.model = elementMono(p_.model, tp, no, false, 0);
    if (in.model.empty()) return false;
    in.words = elementWords(p_.model, tp, no);
    in.element = elementKind(tp);
    in.elementNo = no;
    in.elementType = tp;
    in.recordedAtMs = take.timeMs;
    last_ = std::move(in);
    ++lastNo_;
    return true;
}

void TakeSession::play(CompareMode mode) {
    if (!hasTake()) {
        if (tell) tell(TakeNotice::NoTakeYet, {});
        return;
    }
    const tWAVEFORMATEX& f = p_.model.getDataFormat;
    if (f.wBitsPerSample != 16) return;
    const size_t pause = size_t(last_.rate) / 2; // half a second between model and take
    playing_ = toBytes(compareSound(last_.model, last_.take, mode, f.nChannels, pause));
    ownPlay_ = true;
    p_.player.SetOptionWav(playing_.data(), uint32_t(playing_.size()));
    p_.player.PlayOptionWav(kFlagPanelPlay, false);
    ownPlay_ = false;
}

} // namespace svk::takes
