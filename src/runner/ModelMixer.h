// The model's own voice-overlap mixer behind the drill's mixer interface.
#pragma once

#include "model/LessonModel.h"
#include "runner/RunnerPorts.h"

namespace svk {

// Each call passes its arguments unchanged to the model's method of the same name and returns its
// result, so the drill can be handed this or another ElementMixer.
class ModelMixer : public ElementMixer {
public:
    explicit ModelMixer(TDorBase& model) : model_(model) {}
    uint32_t MixCount(int32_t tp, int32_t no, bool fg, double ov, uint32_t ofsMix,
                      bool Mute) override {
        return model_.MixCount(tp, no, fg, ov, ofsMix, Mute);
    }
    uint32_t MixSet(int32_t tp, int32_t no, bool fg, double ov, char* pMix, uint32_t ofsMix,
                    bool Mute) override {
        return model_.MixSet(tp, no, fg, ov, pMix, ofsMix, Mute);
    }

private:
    // Held by reference, so the model must outlive this mixer.
    TDorBase& model_;
};

} // namespace svk
