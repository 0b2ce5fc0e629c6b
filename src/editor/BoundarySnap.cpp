// The quietest point near a dropped boundary, on the channels mixed to one.
#include "editor/BoundarySnap.h"

#include "align/QuietestPoint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace svk::editor {

double snapToQuiet(const char* samples, size_t bytes, const tWAVEFORMATEX& format, double seconds,
                   double lo, double hi, double window) {
    if (format.wFormatTag != 1 || format.wBitsPerSample != 16 || format.nChannels == 0 ||
        format.nSamplesPerSec == 0)
        return seconds;
    const double rate = format.nSamplesPerSec;
    const long channels = format.nChannels;
    const long frames = static_cast<long>(bytes / (2u * size_t(channels)));
    const long half = std::max(1L, std::lround(rate / 1000)); // 1 ms each side, as the aligner
    const long at = std::lround(seconds * rate), reach = std::lround(window * rate);
    // Only the stretch the search reads is mixed down.
    const long first = std::max(0L, at - reach - half);
    const long end = std::min(frames, at + reach + half + 1);
    if (end <= first) return seconds;
    const auto* s = reinterpret_cast<const int16_t*>(samples);
    std::vector<int16_t> mono(size_t(end - first));
    for (long f = first; f < end; ++f) {
        long sum = 0;
        for (long c = 0; c < channels; ++c)
            sum += s[f * channels + c];
        mono[size_t(f - first)] = static_cast<int16_t>(sum / channels);
    }
    // Strictly between the neighbours: a frame past `lo`, a frame before `hi`.
    const long loFrame = static_cast<long>(std::floor(lo * rate)) + 1 - first;
    const long hiFrame = static_cast<long>(std::ceil(hi * rate)) - 1 - first;
    if (hiFrame < loFrame) return seconds;
    const long p = align::quietestPoint(mono, at - first, reach, loFrame, hiFrame, half);
    const double snapped = double(p + first) / rate;
    return snapped > lo && snapped < hi ? snapped : seconds;
}

} // namespace svk::editor
