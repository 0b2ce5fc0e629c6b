// White noise mixed into a recording at a chosen level below its speech,
// shared by the aligner's tests and its benchmark.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace svk::align::noisemix {

// The mean power of the samples that are not digital silence: the speech's.
inline double speechPower(const std::vector<int16_t>& x) {
    double power = 0;
    size_t voiced = 0;
    for (auto v : x)
        if (v != 0) {
            power += static_cast<double>(v) * v;
            ++voiced;
        }
    return power / static_cast<double>(std::max<size_t>(1, voiced));
}

// x with white noise snrDb below its speech (the same noise for a seed).
inline void addWhiteNoise(std::vector<int16_t>& x, double snrDb, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, std::sqrt(speechPower(x) / std::pow(10.0, snrDb / 10)));
    for (auto& v : x)
        v = static_cast<int16_t>(std::clamp(v + n(rng), -32768.0, 32767.0));
}

} // namespace svk::align::noisemix
