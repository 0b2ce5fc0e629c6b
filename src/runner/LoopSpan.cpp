// The A-B stretch of the recording (see LoopSpan.h).
#include "runner/LoopSpan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace svk {

std::optional<RecordingSpan> recordingSpan(double aSeconds, double bSeconds,
                                           const tWAVEFORMATEX& format,
                                           std::size_t recordingBytes) {
    if (std::isnan(aSeconds) || std::isnan(bSeconds)) return std::nullopt;
    const uint32_t frameBytes = format.nBlockAlign;
    if (frameBytes == 0 || format.nSamplesPerSec == 0) return std::nullopt;
    const double frames = double(recordingBytes / frameBytes);
    // Clamped in frames first, so that an infinite time is just an edge.
    const auto frameAt = [&](double seconds) {
        return std::clamp(std::round(seconds * format.nSamplesPerSec), 0.0, frames);
    };
    const double a = frameAt(aSeconds), b = frameAt(bSeconds);
    if (!(b > a)) return std::nullopt;
    // The player takes one buffer of at most 4 GiB; a longer stretch keeps
    // its start and plays what fits.
    const double maxFrames = std::floor(double(std::numeric_limits<uint32_t>::max()) / frameBytes);
    const double n = std::min(b - a, maxFrames);
    return RecordingSpan{static_cast<std::size_t>(a) * frameBytes,
                         static_cast<uint32_t>(n) * frameBytes};
}

} // namespace svk
