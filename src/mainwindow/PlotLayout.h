// The arithmetic behind the comparison's plot: pitch as a shape (semitones
// from the speaker's own median, so a low voice lies over a high one), and
// labels set on a few rows so that none covers another. Pure C++.
#pragma once

#include <utility>
#include <vector>

namespace svk {

// Semitones of each voiced frame from the median of the voiced frames;
// unvoiced frames (0 Hz) stay unvoiced (NaN).
std::vector<float> semitonesFromMedian(const std::vector<float>& hz);

// Labels covering [left, right) each, in order along the axis: the row each
// goes on (0 .. rows-1), leaving `gap` free beside every label, or -1 for a
// label that fits on no row (the axis is too crowded for it).
std::vector<int> labelRows(const std::vector<std::pair<double, double>>& spans, int rows,
                           double gap);

} // namespace svk
