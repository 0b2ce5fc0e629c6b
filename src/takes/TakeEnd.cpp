// Where a take ends (see TakeEnd.h).
#include "takes/TakeEnd.h"

#include <algorithm>
#include <cmath>

namespace svk::takes {

size_t takeEndAfterSpeech(const std::vector<int16_t>& take, unsigned rate, size_t least) {
    if (take.size() <= least || rate == 0) return std::min(least, take.size());
    const size_t frame = std::max<size_t>(1, rate / 50);
    std::vector<double> db;
    for (size_t i = 0; i + frame <= take.size(); i += frame) {
        double sum = 0;
        for (size_t k = i; k < i + frame; ++k)
            sum += double(take[k]) * take[k];
        const double rms = std::sqrt(sum / double(frame)) / 32768.0;
        db.push_back(rms > 1e-6 ? 20 * std::log10(rms) : -120);
    }
    if (db.empty()) return least;
    std::vector<double> sorted = db;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 10), sorted.end());
    // A take spoken through to its end has no quiet tenth: its floor is
    // speech, so the threshold stays at or below a quiet voice's level.
    const double threshold = std::clamp(sorted[sorted.size() / 10] + 12, -50.0, -35.0);
    size_t lastSound = 0;
    for (size_t f = 0; f < db.size(); ++f)
        if (db[f] >= threshold) lastSound = (f + 1) * frame;
    const size_t end = lastSound + size_t(kQuietAfterSpeechMs) * rate / 1000;
    return std::clamp(end, least, take.size());
}

} // namespace svk::takes
