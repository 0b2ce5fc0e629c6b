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

// Whether `format` is one the stretcher takes (16-bit); the English reason
// in `error` when not.
inline bool stretchable(const tWAVEFORMATEX& format, std::string& error) {
    if (format.wBitsPerSample == 16 && format.nChannels != 0 &&
        format.nBlockAlign == 2 * format.nChannels)
        return true;
    error = "only 16-bit sound can be played at another speed";
    return false;
}

// `pcm` (16-bit, `format`) at `speed`, handed to `piece` in bytes as it is
// made (see Stretcher::stretchInPieces); the whole, the pieces joined, is
// returned. Null with the English reason in `error` when it cannot be.
template <typename PieceBytes>
std::shared_ptr<const std::vector<char>>
stretchBytesInPieces(Stretcher& stretcher, const std::vector<char>& pcm,
                     const tWAVEFORMATEX& format, double speed, PieceBytes&& piece,
                     std::string& error) {
    if (!stretchable(format, error)) return nullptr;
    const size_t frames = pcm.size() / format.nBlockAlign;
    std::vector<int16_t> samples(frames * format.nChannels);
    if (!samples.empty()) std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    auto out = std::make_shared<std::vector<char>>();
    // Offline stretching comes out at the length asked for, so the whole is
    // made in place without growing.
    out->reserve(size_t(double(frames) / speed + 64) * format.nBlockAlign);
    const StretchResult r = stretcher.stretchInPieces(
        samples.data(), frames, format.nChannels, static_cast<int>(format.nSamplesPerSec), speed,
        [&](const int16_t* s, size_t n) {
            const auto* p = reinterpret_cast<const char*>(s);
            const size_t bytes = n * format.nBlockAlign;
            out->insert(out->end(), p, p + bytes);
            piece(p, bytes);
        });
    if (!r.error.empty()) {
        error = r.error;
        return nullptr;
    }
    return out;
}

// `pcm` (16-bit, `format`) at `speed`; null with the English reason in
// `error` when it cannot be.
inline std::shared_ptr<const std::vector<char>> stretchBytes(Stretcher& stretcher,
                                                             const std::vector<char>& pcm,
                                                             const tWAVEFORMATEX& format,
                                                             double speed, std::string& error) {
    return stretchBytesInPieces(
        stretcher, pcm, format, speed, [](const char*, size_t) {}, error);
}

} // namespace svk::stretch
