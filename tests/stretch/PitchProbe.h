// The median pitch of the voiced part of a sound, with aubio's YIN: what the
// stretch tests and bench compare before and after stretching.
#pragma once

#include <aubio/aubio.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace svk::test {

// Interleaved 16-bit samples of `channels`; the first channel is measured.
// 0 when no frame is voiced.
inline double medianPitchHz(const std::vector<int16_t>& samples, int channels, uint32_t rate) {
    const uint_t window = 2048, hop = 512;
    aubio_pitch_t* pitch = new_aubio_pitch("yin", window, hop, rate);
    aubio_pitch_set_unit(pitch, "Hz");
    aubio_pitch_set_tolerance(pitch, 0.15f);
    aubio_pitch_set_silence(pitch, -45.0f);
    fvec_t* in = new_fvec(hop);
    fvec_t* out = new_fvec(1);
    std::vector<double> voiced;
    const size_t frames = samples.size() / size_t(channels);
    for (size_t at = 0; at + hop <= frames; at += hop) {
        for (uint_t j = 0; j < hop; ++j)
            in->data[j] = samples[(at + j) * size_t(channels)] / 32768.0f;
        aubio_pitch_do(pitch, in, out);
        const double hz = out->data[0];
        // The voice's own range; YIN's octave slips on fricatives fall outside.
        if (aubio_pitch_get_confidence(pitch) > 0.8f && hz > 70 && hz < 400) voiced.push_back(hz);
    }
    del_fvec(out);
    del_fvec(in);
    del_aubio_pitch(pitch);
    if (voiced.empty()) return 0;
    std::nth_element(voiced.begin(), voiced.begin() + long(voiced.size() / 2), voiced.end());
    return voiced[voiced.size() / 2];
}

} // namespace svk::test
