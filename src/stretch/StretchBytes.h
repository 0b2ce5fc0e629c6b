// A stretcher over the bytes of a mixed sound in the recording's format:
// what the element panel, svk-tool render and the bench stretch. Header only,
// so the player uses it without linking Rubber Band.
#pragma once

#include "model/WaveFormat.h"
#include "stretch/Stretcher.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace svk::stretch {

// `pcm` (16-bit, `format`) at `speed`; null with the English reason in
// `error` when it cannot be.
inline std::shared_ptr<const std::vector<char>> stretchBytes(Stretcher& stretcher,
                                                             const std::vector<char>& pcm,
                                                             const tWAVEFORMATEX& format,
                                                             double speed, std::string& error) {
    if (format.wBitsPerSample != 16 || format.nChannels == 0 ||
        format.nBlockAlign != 2 * format.nChannels) {
        error = "only 16-bit sound can be played at another speed";
        return nullptr;
    }
    const size_t frames = pcm.size() / format.nBlockAlign;
    std::vector<int16_t> samples(frames * format.nChannels);
    if (!samples.empty()) std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    StretchResult r = stretcher.stretch(samples.data(), frames, format.nChannels,
                                        static_cast<int>(format.nSamplesPerSec), speed);
    if (!r.error.empty()) {
        error = r.error;
        return nullptr;
    }
    auto out = std::make_shared<std::vector<char>>(r.samples.size() * 2);
    if (!out->empty()) std::memcpy(out->data(), r.samples.data(), out->size());
    return out;
}

} // namespace svk::stretch
