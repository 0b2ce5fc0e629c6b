// 512-sample Hann-windowed frames every 256 samples; only 60 Hz to 4 kHz
// counts, where both music and speech have most of their energy and a
// noise floor the least. The transform is a plain radix-2 FFT of its own:
// the spectrum libraries at hand (aubio) bring FFmpeg with them, which the
// aligner opens only for the files that need it.
#include "align/MusicLike.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace svk::align {

namespace {

constexpr size_t kWindow = 512, kHop = 256;
constexpr size_t kLowBin = 2, kHighBin = 128; // 62.5 Hz and 4 kHz at 16 kHz
// Fewer loud frame pairs than this (about a third of a second) say nothing.
constexpr size_t kLeastPairs = 20;

// In place; a.size() is a power of two.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> step(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

} // namespace

double spectralChange(std::span<const int16_t> x, double loudPower) {
    std::vector<double> hann(kWindow);
    for (size_t i = 0; i < kWindow; ++i)
        hann[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kWindow);
    std::vector<std::complex<double>> frame(kWindow);
    std::vector<double> prev(kHighBin, 0.0), changes;
    bool prevLoud = false;
    for (size_t p = 0; p + kWindow <= x.size(); p += kHop) {
        double power = 0;
        for (size_t i = 0; i < kWindow; ++i) {
            const double v = x[p + i];
            power += v * v;
            frame[i] = v / 32768.0 * hann[i];
        }
        const bool loud = power / kWindow > loudPower;
        fft(frame);
        double diff = 0, sum = 0;
        for (size_t k = kLowBin; k < kHighBin; ++k) {
            const double m = std::abs(frame[k]);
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
