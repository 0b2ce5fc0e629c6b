// The frames go through aubio's phase vocoder (512-sample window, 256-sample
// hop); only 60 Hz to 4 kHz counts, where both music and speech have most
// of their energy and a noise floor the least.
#include "align/MusicLike.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace svk::align {

namespace {
constexpr uint_t kWindow = 512, kHop = 256;
constexpr uint_t kLowBin = 2, kHighBin = 128; // 62.5 Hz and 4 kHz at 16 kHz
// Fewer loud frame pairs than this (about a third of a second) say nothing.
constexpr size_t kLeastPairs = 20;
} // namespace

double spectralChange(std::span<const int16_t> x, double loudPower) {
    std::unique_ptr<aubio_pvoc_t, void (*)(aubio_pvoc_t*)> pv(new_aubio_pvoc(kWindow, kHop),
                                                              del_aubio_pvoc);
    std::unique_ptr<fvec_t, void (*)(fvec_t*)> in(new_fvec(kHop), del_fvec);
    std::unique_ptr<cvec_t, void (*)(cvec_t*)> spec(new_cvec(kWindow), del_cvec);
    if (!pv || !in || !spec) return -1;
    std::vector<double> prev(kHighBin, 0.0), changes;
    bool prevLoud = false;
    // The window covers this hop and the one before it: its loudness is theirs.
    double lastHopPower = 0;
    for (size_t p = 0; p + kHop <= x.size(); p += kHop) {
        double power = 0;
        for (uint_t i = 0; i < kHop; ++i) {
            const double v = x[p + i];
            in->data[i] = static_cast<smpl_t>(v / 32768.0);
            power += v * v;
        }
        power /= kHop;
        aubio_pvoc_do(pv.get(), in.get(), spec.get());
        const bool loud = p >= kHop && std::min(power, lastHopPower) > loudPower;
        lastHopPower = power;
        double diff = 0, sum = 0;
        for (uint_t k = kLowBin; k < kHighBin; ++k) {
            const double m = spec->norm[k];
            diff += std::abs(m - prev[k]);
            sum += m + prev[k];
            prev[k] = m;
        }
        if (loud && prevLoud && sum > 0) changes.push_back(diff / sum);
        prevLoud = loud;
    }
    if (changes.size() < kLeastPairs) return -1;
    auto mid = changes.begin() + static_cast<long>(changes.size() / 2);
    std::nth_element(changes.begin(), mid, changes.end());
    return *mid;
}

} // namespace svk::align
