// White noise mixed into a recording at a chosen level below its speech,
// and pink noise, shared by the aligner's tests and its benchmark.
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

// Pink noise (Kellet's filter over white noise of unit variance), n
// samples, the same for a seed; not normalized.
inline std::vector<double> pinkNoise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<double> v(n);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (auto& s : v) {
        const double w = g(rng);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        s = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
    }
    return v;
}

} // namespace svk::align::noisemix
