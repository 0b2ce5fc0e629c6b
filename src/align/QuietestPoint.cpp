// The quietest point near a boundary.
#include "align/QuietestPoint.h"

#include <algorithm>
#include <cstdlib>

namespace svk::align {

// The loop runs p from lo to hi inclusive, so p may equal n, the point just past the last sample.
// The energy stretch is cut at both ends of x.
long quietestPoint(std::span<const int16_t> x, long b, long window, long lo, long hi, long half) {
    const long n = static_cast<long>(x.size());
    lo = std::max({lo, b - window, 0L});
    hi = std::min({hi, b + window, n});
    // When the bounds leave no room to search, b itself is returned, clamped into [0, n].
    if (lo >= hi) return std::clamp(b, 0L, n);
    long best = std::clamp(b, lo, hi);
    double bestE = -1;
    for (long p = lo; p <= hi; ++p) {
        double e = 0;
        for (long k = std::max(0L, p - half); k < std::min(n, p + half); ++k)
            e += std::abs(static_cast<double>(x[k]));
        // This penalty grows with the distance from b and in proportion to the energy. Between two
        // equally quiet stretches the nearer one wins: at e = 0 a point 10 samples off costs 0.01.
        e += std::abs(static_cast<double>(p - b)) * 1e-3 * (e + 1.0);
        // Strict < keeps the earlier point when two scores are exactly equal.
        if (bestE < 0 || e < bestE) {
            bestE = e;
            best = p;
        }
    }
    return best;
}

} // namespace svk::align
