// Snapping a dragged boundary: the cut moves to the quietest point of the
// recording within 30 ms, measured the way the aligner places word edges, so
// a boundary dropped roughly by eye lands in the pause between the words.
#pragma once
#include "model/WaveFormat.h"

#include <cstddef>

namespace svk::editor {

constexpr double kSnapWindow = 0.030;

// The quietest point within `window` seconds of `seconds` and strictly
// between `lo` and `hi` (the neighbours the boundary may not reach), in
// seconds. A recording other than 16-bit PCM, or no room, gives `seconds`.
double snapToQuiet(const char* samples, size_t bytes, const tWAVEFORMATEX& format, double seconds,
                   double lo, double hi, double window = kSnapWindow);

} // namespace svk::editor
