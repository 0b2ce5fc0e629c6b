// Telling music from speech in a stretch of sound: held notes keep their
// spectrum from one moment to the next, speech moves its formants and
// pitch all the time and breaks into hiss and stops.
#pragma once
#include <cstdint>
#include <span>

namespace svk::align {

// How much the spectrum of the loud parts of x (mono at kAlignRate) changes
// from one 16 ms frame to the next: the median over frame pairs louder than
// `loudPower` (mean square) of the changed share of their magnitudes, 0 for
// a held tone, about 0.5 for noise. -1 when too few frames are loud.
double spectralChange(std::span<const int16_t> x, double loudPower);

// Below this, sound that stands out is music, not speech: held or plucked
// notes and chords of sox's synthesizer measure 0.01 to 0.08; speech 0.18
// to 0.31 (three synthesized voices, also slowed down and at 8 kHz, and the
// human voices of alsa-utils' channel names); white noise 0.29.
constexpr double kMusicChange = 0.13;

} // namespace svk::align
