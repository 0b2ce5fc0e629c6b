// The signal side of comparing a take with the model: both sounds at 16 kHz,
// cut into 10 ms frames; per frame the waveform's extremes, the level, the
// pitch (aubio's fast YIN, unvoiced frames 0) and MFCCs (aubio); then a
// dynamic time warp of the take onto the model over the MFCCs (each sound's
// speech stretch only, within a band around the stretches' diagonal), through
// which the take's waveform and pitch are laid on the model's time axis.
// Pure C++: no Qt.
#pragma once

#include "takecompare/TakeComparison.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace svk::takes {

constexpr int kAnalysisRate = 16000;
constexpr int kHop = 160; // samples per frame: 10 ms

// Mono 16-bit at `rate` to floats (-1..1) at kAnalysisRate.
std::vector<float> toAnalysisRate(std::span<const int16_t> x, int rate);

// Frames of x: ceil(size / kHop).
int frameCount(size_t samples);

// Per frame, the lowest and highest sample.
void waveEnvelope(std::span<const float> x, std::vector<float>& low, std::vector<float>& high);

// Per frame, the RMS level in dB below full scale (-120 for digital silence).
std::vector<float> frameLevels(std::span<const float> x);

// The level above which a frame counts as speech: 12 dB over the quietest
// tenth of the frames, and never below -50 dBFS.
float speechThreshold(const std::vector<float>& levels);

// Pitch per frame in Hz (60..500), 0 where unvoiced or silent; a frame's
// value describes the 64 ms around the frame's middle.
std::vector<float> pitchCurve(std::span<const float> x);

// 12 MFCCs per frame (c1..c12, the level left out), as a frames x 12 matrix
// in one vector.
constexpr int kCoefs = 12;
std::vector<float> mfccFrames(std::span<const float> x);

// The warp of the take onto the model: for every model frame, the first and
// last take frame it is matched with (on the path, in order). Frames before
// and after the speech stretches move with the stretches' ends.
std::vector<std::pair<int, int>> warpTakeOntoModel(const std::vector<float>& modelMfcc,
                                                   const std::vector<float>& modelLevels,
                                                   const std::vector<float>& takeMfcc,
                                                   const std::vector<float>& takeLevels);

// Fills the comparison's curves and warp from both sounds at kAnalysisRate.
void analyse(std::span<const float> model, std::span<const float> take, TakeComparison& out);

} // namespace svk::takes
