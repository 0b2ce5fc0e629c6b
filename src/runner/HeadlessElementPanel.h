// The element panel's logic over the model alone: the overlap, the current
// element, playing it, and the mix buffer pair. svk-tool and the tests use it
// as it is; the main window's panel (TElementPanel) holds one and mirrors
// what it decides into its widgets.
#pragma once

#include "model/LessonModel.h"
#include "runner/DrillStateMachine.h"
#include "runner/LoopSpan.h"
#include "runner/MixBuffers.h"
#include "runner/RunnerPorts.h"

#include <string>

namespace svk {

class HeadlessElementPanel : public ElementPanel {
public:
    explicit HeadlessElementPanel(TDorBase& model) : model_(model) {}

    void setOverlap(bool enabled, double percent) override;
    void selectElement(int32_t tp, int32_t no) override;
    bool allocMixBuf(uint32_t bytes) override { return buffers_.allocMixBuf(bytes); }
    char* mixBuffer() override { return buffers_.buffer(); }
    uint32_t mixSize() const override { return buffers_.mixSize(); }
    void toggleMixSlot() override { buffers_.toggle(); }

    // Mixes the current element (the model's crWPStp/crWPSno with EOvlpFlg and
    // EOvlp) into a buffer of its own and plays it with the panel's flag, which
    // the drill ignores. A buffer that cannot be had plays nothing. Returns
    // the mixer's refusal of a sound too long to play (nothing is allocated
    // then), or an empty text. `flags` go with the request (a loop's round
    // adds its own to the panel's).
    std::string playCurrent(RunnerPlayer& player, int32_t flags = kFlagPanelPlay);
    // Plays a stretch of the recording through the mix buffer, so the
    // recording itself is never handed out; false when there is no
    // recording there or no buffer could be had.
    bool playSpan(RunnerPlayer& player, const RecordingSpan& span, int32_t flags);
    // Whether `no` is an element of kind `tp` (word to sentence) that the
    // panel can show.
    bool showable(int32_t tp, int32_t no) const;

    MixBufferPair& buffers() { return buffers_; }
    // The overlap box's text ("75.0" at start; "%3.1f" of the last enabled
    // setOverlap) and the overlap check box.
    const std::string& overlapText() const { return overlapText_; }
    bool overlapChecked() const { return overlapChecked_; }

private:
    TDorBase& model_;
    MixBufferPair buffers_;
    std::string overlapText_ = "75.0";
    bool overlapChecked_ = true;
};

} // namespace svk
