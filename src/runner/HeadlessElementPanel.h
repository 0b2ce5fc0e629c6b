// The element panel's logic over the model alone: the overlap, the current
// element, its speed, playing it, and the mix buffer pair. svk-tool and the tests use it
// as it is; the main window's panel (TElementPanel) holds one and mirrors
// what it decides into its widgets.
#pragma once

#include "model/LessonModel.h"
#include "runner/DrillStateMachine.h"
#include "runner/LoopSpan.h"
#include "runner/MixBuffers.h"
#include "runner/RunnerPorts.h"
#include "runner/StretchedSounds.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace svk {

class HeadlessElementPanel : public ElementPanel {
public:
    explicit HeadlessElementPanel(TDorBase& model) : model_(model) {}

    void setOverlap(bool enabled, double percent) override;
    void selectElement(int32_t tp, int32_t no) override;
    // A sound the drill puts into the buffers replaces a slowed play still
    // being made.
    bool allocMixBuf(uint32_t bytes) override {
        cancelPending();
        return buffers_.allocMixBuf(bytes);
    }
    char* mixBuffer() override { return buffers_.buffer(); }
    uint32_t mixSize() const override { return buffers_.mixSize(); }
    void toggleMixSlot() override { buffers_.toggle(); }

    // Mixes the current element (the model's crWPStp/crWPSno with EOvlpFlg and
    // EOvlp) into a buffer of its own and plays it with the panel's flag, which
    // the drill ignores. A buffer that cannot be had plays nothing. Returns
    // the mixer's refusal of a sound too long to play (nothing is allocated
    // then), or an empty text. `flags` go with the request (a loop's round
    // adds its own to the panel's).
    std::string playCurrent(RunnerPlayer& player, int32_t flags = kFlagPanelPlay) {
        return playCurrentAt(player, speedPercent_, flags);
    }
    // The same at a speed of its own in percent (a stepped loop's round).
    std::string playCurrentAt(RunnerPlayer& player, int speedPercent, int32_t flags);
    // Plays a stretch of the recording through the mix buffer, so the
    // recording itself is never handed out; false when there is no
    // recording there or no buffer could be had. At the panel's speed, or
    // at one of its own (a stepped loop's round), like an element.
    bool playSpan(RunnerPlayer& player, const RecordingSpan& span, int32_t flags) {
        return playSpanAt(player, span, speedPercent_, flags);
    }
    bool playSpanAt(RunnerPlayer& player, const RecordingSpan& span, int speedPercent,
                    int32_t flags);
    // At a speed other than 1 the element is mixed (overlapped or not) and
    // that mix stretched, so the voices overlap as at 1.0; a stretch made
    // ahead plays at once, any other plays when the stretch port hands it
    // back. Without a port every play is at 1.0.

    // The speed of the panel's plays, 0.5 to 1.5 in steps of 0.05 (a value
    // between steps goes to the nearest); it makes the current element ahead.
    void setSpeed(double speed);
    double speed() const { return speedPercent_ / 100.0; }
    void setStretchPort(StretchPort* port) { stretchPort_ = port; }
    StretchPort* stretchPort() const { return stretchPort_; }
    // Has the current element made at the panel's speed, off the user-
    // interface thread, unless it is made or being made (nothing at 1.0). A
    // slowed play has the next element of its kind made the same way.
    void prepareCurrent();
    // Drops a slowed play that waits for its stretch (the stretch is kept);
    // one already playing its first parts is stopped.
    void cancelPending();
    bool playPending() const { return waiting_.has_value(); }
    // Told when a stretch failed (English); the sound then plays at 1.0.
    std::function<void(const std::string&)> onStretchFailure;
    StretchedSounds& stretched() { return stretched_; }

    // Whether `no` is an element of kind `tp` (word to sentence) that the
    // panel can show.
    bool showable(int32_t tp, int32_t no) const;

    MixBufferPair& buffers() { return buffers_; }
    // The overlap box's text ("75.0" at start; "%3.1f" of the last enabled
    // setOverlap) and the overlap check box.
    const std::string& overlapText() const { return overlapText_; }
    bool overlapChecked() const { return overlapChecked_; }

private:
    // The current element mixed as at 1.0 into bytes of its own; null when
    // the mixer refuses it (MixRefusal says why).
    SoundBytes mixCurrent();
    SoundBytes mixOf(int32_t tp, int32_t no);
    void prepare(int32_t tp, int32_t no);
    void prepareAfter();
    // A stretch being made: its parts so far, in room for the whole, so a
    // play starts on the first part and the bytes never move under it.
    struct Making {
        SoundBytes mix;
        int speedPercent;
        std::vector<char> bytes; // sized for the whole (and a little over)
        size_t ready = 0;
        bool overflow = false; // came out longer than the room: played whole
    };
    void requestStretch(SoundBytes mix, int speedPercent);
    void pieceCame(const std::shared_ptr<Making>& making, const std::vector<char>& piece);
    void stretchDone(const std::shared_ptr<Making>& making, SoundBytes stretched,
                     const std::string& error);
    // Starts the waiting play on the parts made so far, when there are some.
    void startGrowing();
    void playBytes(RunnerPlayer& player, const std::vector<char>& bytes, int32_t flags);
    // Plays `mix` stretched to `speedPercent`: at once when it was made
    // ahead, else when the stretch port hands it back.
    void playStretched(RunnerPlayer& player, const SoundBytes& mix, int speedPercent,
                       int32_t flags);

    struct Waiting {
        RunnerPlayer* player;
        SoundBytes mix;
        int speedPercent;
        int32_t flags;
        std::shared_ptr<Making> making;
        bool growing = false;    // playing the parts as they come
        bool wantsWhole = false; // the player cannot play parts
    };

    TDorBase& model_;
    MixBufferPair buffers_;
    int speedPercent_ = 100;
    StretchPort* stretchPort_ = nullptr;
    StretchedSounds stretched_;
    std::optional<Waiting> waiting_;
    std::vector<std::shared_ptr<Making>> making_;
    // The stretch a growing play reads; kept until the next one starts.
    std::shared_ptr<Making> growingBytes_;
    // Stretches that come back after the panel is gone find this expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::string overlapText_ = "75.0";
    bool overlapChecked_ = true;
};

} // namespace svk
