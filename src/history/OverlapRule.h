// The overlap a review proposes for an element's next overlapped question,
// from how the element fared at its earlier overlapped questions.
//
// The rule, deliberately simple and predictable for the learner:
//  - no overlapped judgement yet: the caller's default (the lesson's overlap);
//  - the last overlapped question was judged OK (or "Again(H)", the learner
//    asking for more): a quarter of the way from its overlap up to 100 %;
//  - it was judged Not (or "Again(L)"): three quarters of its overlap;
//  - always within [minPercent, maxPercent], rounded to 0.1.
// So an element answered right again and again climbs towards the maximum
// (20 -> 40 -> 55 -> 66.3 -> ...), and one missed steps back down.
#pragma once

#include <vector>

#include "history/Judgement.h"

namespace svk::history {

struct OverlapSample {
    double overlapPercent = 0;
    Verdict verdict = Verdict::Ok;
};

// `overlapped` holds the element's overlapped-question judgements, oldest first.
double proposeNextOverlap(const std::vector<OverlapSample>& overlapped, double defaultPercent,
                          double minPercent, double maxPercent);

} // namespace svk::history
