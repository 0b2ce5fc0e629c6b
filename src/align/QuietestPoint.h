// Where a cut between two words sounds least: the aligner moves each word's
// edges there, and the lesson editor snaps a dragged boundary there. It needs
// none of the aligner's libraries, so the editor links it alone.
#pragma once
#include <cstdint>
#include <span>

namespace svk::align {

// The index of the quietest point of x within [b - window, b + window]
// (samples), measured as the energy of the stretch of `half` samples each
// side of it (16: 1 ms at the aligner's 16 kHz); ties go to the point
// nearest b. lo/hi bound the search further.
long quietestPoint(std::span<const int16_t> x, long b, long window, long lo, long hi,
                   long half = 16);

} // namespace svk::align
