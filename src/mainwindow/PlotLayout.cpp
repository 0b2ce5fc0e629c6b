// The plot's arithmetic (see PlotLayout.h).
#include "mainwindow/PlotLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace svk {

// Takes the median of the voiced frames only (frames above 0 Hz) and gives each voiced frame
// 12·log2(hz/median). If no frame is voiced, every frame stays NaN. Example: voiced {100, 200}.
// The median is 200, so the 100 Hz frame gives −12 and the 200 Hz frame gives 0.
std::vector<float> semitonesFromMedian(const std::vector<float>& hz) {
    std::vector<float> voiced;
    for (const float f : hz)
        if (f > 0) voiced.push_back(f);
    std::vector<float> out(hz.size(), std::numeric_limits<float>::quiet_NaN());
    if (voiced.empty()) return out;
    // nth_element places the element at index size/2 in sorted position. For an even count this is
    // the upper of the two middle values.
    const auto mid = voiced.begin() + long(voiced.size() / 2);
    std::nth_element(voiced.begin(), mid, voiced.end());
    const double median = *mid;
    for (size_t i = 0; i < hz.size(); ++i)
        if (hz[i] > 0) out[i] = float(12.0 * std::log2(hz[i] / median));
    return out;
}

// Greedy first-fit in the given order: each span takes the lowest row whose previous label, plus
// gap, ends at or before the span's left edge. freeFrom starts at −infinity, so the first span
// always gets row 0. With rows ≤ 0, every span gets −1.
std::vector<int> labelRows(const std::vector<std::pair<double, double>>& spans, int rows,
                           double gap) {
    std::vector<double> freeFrom(size_t(std::max(rows, 0)),
                                 -std::numeric_limits<double>::infinity());
    std::vector<int> row(spans.size(), -1);
    for (size_t i = 0; i < spans.size(); ++i) {
        for (size_t r = 0; r < freeFrom.size(); ++r)
            if (spans[i].first >= freeFrom[r]) {
                row[i] = int(r);
                // Example: rows 2, gap 1, spans [0,10), [5,15), [12,20). The first span goes on
                // row 0, which is then free from 11. The second starts at 5, before 11, so it goes
                // on row 1. The third starts at 12, so row 0 takes it again.
                freeFrom[r] = spans[i].second + gap;
                break;
            }
    }
    return row;
}

} // namespace svk
