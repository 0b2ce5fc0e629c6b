// Building the comparison sound.
#include "takes/StereoCompare.h"

#include <algorithm>

namespace svk::takes {

std::vector<int16_t> compareSound(const std::vector<int16_t>& model,
                                  const std::vector<int16_t>& take, CompareMode mode,
                                  unsigned channels, size_t pauseSamples) {
    // Any channel count of 2 or more is treated as 2, so the output never has more than two
    // channels.
    const size_t ch = channels >= 2 ? 2 : 1;
    std::vector<int16_t> out;
    if (mode == CompareMode::TakeAlone) {
        out.reserve(take.size() * ch);
        for (int16_t s : take)
            out.insert(out.end(), ch, s);
        return out;
    }
    if (mode == CompareMode::ModelThenTake) {
        out.reserve((model.size() + pauseSamples + take.size()) * ch);
        for (int16_t s : model)
            out.insert(out.end(), ch, s);
        // The pause is pauseSamples frames of zeros, that is, pauseSamples times the channel count
        // in values.
        out.insert(out.end(), pauseSamples * ch, 0);
        for (int16_t s : take)
            out.insert(out.end(), ch, s);
        return out;
    }
    // The shorter sound is padded with silence. For example, a 3-sample model and a 5-sample take
    // give 5 frames, and frames 3 and 4 hold 0 on the model's side.
    const size_t frames = std::max(model.size(), take.size());
    out.assign(frames * ch, 0);
    for (size_t i = 0; i < frames; ++i) {
        const int16_t m = i < model.size() ? model[i] : 0;
        const int16_t t = i < take.size() ? take[i] : 0;
        if (ch == 2) {
            out[2 * i] = m;
            out[2 * i + 1] = t;
        } else {
            // Halving the int32 sum keeps the result in range. For example, 30000 and 30000 sum to
            // 60000, which halves to 30000 instead of wrapping.
            out[i] = int16_t((int32_t(m) + int32_t(t)) / 2);
        }
    }
    return out;
}

} // namespace svk::takes
