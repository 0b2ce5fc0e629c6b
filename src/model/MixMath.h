// Arithmetic of the voice-overlap mixer: byte positions, fade lengths, the
// fade window, direction cues, rounding and saturation. Kept apart from the
// mixing loops so that tests can check each rule on its own.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

namespace svk::mix {

// Byte offsets beyond this are treated as a failed computation (a time that
// is not finite, or so large that no buffer could hold it).
inline constexpr double kMaxByteOffset = 4.0e15;

// Byte position of time x: Floor(avgBytes * x) with the remainder modulo the
// frame size taken off (truncating remainder, so negative positions move
// towards zero). False when the position cannot be computed.
inline bool bytePos(double x, uint32_t avgBytes, uint16_t blockAlign, int64_t& out) {
    const double p = std::floor(static_cast<double>(avgBytes) * x);
    if (!std::isfinite(p) || std::fabs(p) > kMaxByteOffset || blockAlign == 0) return false;
    const int64_t b = static_cast<int64_t>(p);
    out = b - b % blockAlign;
    return true;
}

// Round to the nearest integer, ties to even, for |x| < 2^51. Adding and
// subtracting 1.5 * 2^52 leaves only the integer part, rounded by the FPU's
// default nearest-even mode; unlike lrint it vectorises.
inline double roundEven(double x) {
    constexpr double kMagic = 6755399441055744.0;
    return (x + kMagic) - kMagic;
}

// Round a contribution of any finite or infinite size to an integer that adds
// to a 16-bit sample with the same saturated result.
inline int64_t roundContribution(double x) {
    constexpr double kLimit = 1099511627776.0; // 2^40, far beyond any 16-bit sum
    if (!(x < kLimit)) x = std::isnan(x) ? 0.0 : kLimit;
    if (x < -kLimit) x = -kLimit;
    return static_cast<int64_t>(roundEven(x));
}

// Saturated addition of a contribution to a 16-bit sample.
inline int16_t saturateAdd(int16_t sample, int64_t contribution) {
    int64_t s = static_cast<int64_t>(sample) + contribution;
    if (s > 32767) s = 32767;
    if (s < -32768) s = -32768;
    return static_cast<int16_t>(s);
}

// Fade lengths of a span of u frames: v frames of fade-in, w of fade-out and
// their linear tails aJ, aK.
struct FadeLengths {
    int64_t v = 0, w = 0, aJ = 0, aK = 0;
};

inline FadeLengths fadeLengths(double trpz, uint32_t avgBytes, uint16_t blockAlign, int64_t u) {
    FadeLengths f;
    if (blockAlign == 0 || u <= 0) return f;
    double bytes = std::floor(static_cast<double>(avgBytes) * trpz);
    if (!(bytes > 0)) bytes = 0; // negative or not a number: no fades
    if (bytes > kMaxByteOffset) bytes = kMaxByteOffset;
    f.v = static_cast<int64_t>(bytes) / blockAlign; // whole byte count, then frames
    if (f.v > u / 2) f.v = u / 2;
    f.w = f.v;
    f.aJ = f.v / 5;
    f.aK = f.w / 5;
    return f;
}

// Factor by which B shrinks per frame of a fade of n frames: 0.05^(1/n).
inline double fadeStep(int64_t n) {
    return std::exp(std::log(0.05) / static_cast<double>(n));
}

// Hands the window factor of every fade frame of a span to fn(frame, factor);
// middle frames are not visited. B is multiplied once per frame, starting at 1
// next to the middle, so the fade-in is reported from frame v - 1 down to 0.
template <class Fn> void forEachFadeFrame(const FadeLengths& f, int64_t u, Fn&& fn) {
    if (f.v > 0) {
        const double c = fadeStep(f.v);
        double b = 1.0;
        for (int64_t i = f.v - 1; i >= 0; --i) {
            fn(i, i >= f.aJ ? b : static_cast<double>(i) * b / static_cast<double>(f.aJ));
            b *= c;
        }
    }
    if (f.w > 0) {
        const double c = fadeStep(f.w);
        double b = 1.0;
        for (int64_t j = u - f.w; j <= u - 1; ++j) {
            fn(j, j <= u - 1 - f.aK
                      ? b
                      : static_cast<double>(u - 1 - j) * b / static_cast<double>(f.aK));
            b *= c;
        }
    }
}

// Stereo direction cues of a direction a in degrees: the normalised gains of
// the two ears and the signed delay k in frames (k < 0: the right ear lags).
struct Direction {
    double gL = 1.0, gR = 1.0;
    int64_t k = 0;
};

inline Direction directionCues(double a, uint32_t samplesPerSec) {
    Direction r;
    const double d = std::sin(a * 3.141592 / 180) * 0.2; // 0.2 m between the ears
    const double dt = d / 340;                           // 340 m/s
    double gL = std::pow(0.5 / (0.5 + d / 2), 2.5);
    double gR = std::pow(0.5 / (0.5 - d / 2), 2.5);
    const double mean = (gL + gR) / 2;
    r.gL = gL / mean;
    r.gR = gR / mean;
    r.k = static_cast<int64_t>(std::nearbyint(static_cast<double>(samplesPerSec) * dt));
    return r;
}

} // namespace svk::mix
