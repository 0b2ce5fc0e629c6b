// The element panel's drill-facing operations over the model alone: overlap,
// element selection and the mix buffer pair. The Qt element panel wraps it;
// svk-tool and the tests use it as it is.
#pragma once

#include "model/LessonModel.h"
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
