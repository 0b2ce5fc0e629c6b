// The next overlap of a review; the rule is described in OverlapRule.h.
#include "history/OverlapRule.h"

#include <algorithm>
#include <cmath>

namespace svk::history {

double proposeNextOverlap(const std::vector<OverlapSample>& overlapped, double defaultPercent,
                          double minPercent, double maxPercent) {
    // Swapped bounds are accepted.
    if (maxPercent < minPercent) std::swap(minPercent, maxPercent);
    double p = defaultPercent;
    if (!overlapped.empty()) {
        const OverlapSample& last = overlapped.back();
        p = last.overlapPercent;
        // From 40 %, OK or Again(H) gives 40 + 60 / 4 = 55, while Not or Again(L) gives 40 - 10 =
        // 30.
        if (last.verdict == Verdict::Ok || last.verdict == Verdict::AgainHigh)
            p += (100 - p) / 4;
        else
            p -= p / 4;
    }
    p = std::clamp(p, minPercent, maxPercent);
    // Rounds to one decimal, half away from zero: 66.25 gives 66.3.
    return std::round(p * 10) / 10;
}

} // namespace svk::history
