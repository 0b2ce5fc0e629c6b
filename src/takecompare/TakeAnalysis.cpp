// The signal side of comparing a take with the model (see TakeAnalysis.h).
#include "takecompare/TakeAnalysis.h"

#include <aubio/aubio.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace svk::takes {

namespace {

// aubio's analysers take kHop new samples a call and look at the last
// `window` of them, so a frame's output describes a window that ends at the
// frame's last sample. Feeding `pad` zeros first and dropping the first
// `skip` outputs puts every window's middle on its frame's middle.
struct Centring {
    int skip = 0, pad = 0;
};
Centring centring(int window) {
    Centring c;
    c.skip = static_cast<int>(std::ceil(window / 2.0 / kHop - 0.5));
    c.pad = static_cast<int>(std::lround((c.skip + 0.5) * kHop - window / 2.0));
    return c;
}

// Calls `each(frame, in)` with every hop of x (zero-padded at both ends so
// every frame gets a centred window).
template <class F>
void forEachHop(std::span<const float> x, int window, F each) {
    const Centring c = centring(window);
    const int frames = frameCount(x.size());
    std::unique_ptr<fvec_t, void (*)(fvec_t*)> in(new_fvec(kHop), del_fvec);
    const long total = static_cast<long>(frames + c.skip) * kHop;
    for (long h = 0; h * kHop < total; ++h) {
        for (int k = 0; k < kHop; ++k) {
            const long at = h * kHop + k - c.pad;
            in->data[k] = at >= 0 && at < static_cast<long>(x.size()) ? x[static_cast<size_t>(at)] : 0.0f;
        }
        const long frame = h - c.skip;
        each(frame, in.get());
    }
}

} // namespace

std::vector<float> toAnalysisRate(std::span<const int16_t> x, int rate) {
    std::vector<float> in(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        in[i] = static_cast<float>(x[i]) / 32768.0f;
    if (rate == kAnalysisRate || in.empty()) return in;
    if (rate <= 0) throw std::invalid_argument("the sound's rate is not positive");
    const double ratio = static_cast<double>(kAnalysisRate) / rate;
    std::vector<float> out(static_cast<size_t>(std::ceil(static_cast<double>(in.size()) * ratio)) + 16);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size());
    d.src_ratio = ratio;
    if (const int e = src_simple(&d, SRC_SINC_FASTEST, 1); e != 0)
        throw std::runtime_error(std::string("the sound could not be resampled: ") + src_strerror(e));
    out.resize(static_cast<size_t>(d.output_frames_gen));
    return out;
}

int frameCount(size_t samples) {
    return static_cast<int>((samples + kHop - 1) / kHop);
}

void waveEnvelope(std::span<const float> x, std::vector<float>& low, std::vector<float>& high) {
    const int n = frameCount(x.size());
    low.assign(static_cast<size_t>(n), 0.0f);
    high.assign(static_cast<size_t>(n), 0.0f);
    for (int f = 0; f < n; ++f) {
        const size_t a = static_cast<size_t>(f) * kHop, b = std::min(x.size(), a + kHop);
        const auto [lo, hi] = std::minmax_element(x.begin() + static_cast<long>(a), x.begin() + static_cast<long>(b));
        low[static_cast<size_t>(f)] = std::min(0.0f, *lo);
        high[static_cast<size_t>(f)] = std::max(0.0f, *hi);
    }
}

std::vector<float> frameLevels(std::span<const float> x) {
    const int n = frameCount(x.size());
    std::vector<float> out(static_cast<size_t>(n));
    for (int f = 0; f < n; ++f) {
        const size_t a = static_cast<size_t>(f) * kHop, b = std::min(x.size(), a + kHop);
        double e = 0;
        for (size_t i = a; i < b; ++i)
            e += static_cast<double>(x[i]) * x[i];
        e /= static_cast<double>(b - a);
        out[static_cast<size_t>(f)] = e > 1e-12 ? static_cast<float>(10.0 * std::log10(e)) : -120.0f;
    }
    return out;
}

float speechThreshold(const std::vector<float>& levels) {
    if (levels.empty()) return 0;
    std::vector<float> v = levels;
    const size_t k = v.size() / 10;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return std::max(-50.0f, v[k] + 12.0f);
}

std::vector<float> pitchCurve(std::span<const float> x) {
    constexpr int kWindow = 1024; // 64 ms: two periods of 31 Hz
    const int n = frameCount(x.size());
    std::vector<float> hz(static_cast<size_t>(n), 0.0f);
    if (n == 0) return hz;
    std::unique_ptr<aubio_pitch_t, void (*)(aubio_pitch_t*)> p(
        new_aubio_pitch("yinfast", kWindow, kHop, kAnalysisRate), del_aubio_pitch);
    if (!p) throw std::runtime_error("the pitch tracker could not be made");
    aubio_pitch_set_unit(p.get(), "Hz");
    aubio_pitch_set_tolerance(p.get(), 0.2f);
    aubio_pitch_set_silence(p.get(), -50.0f);
    std::unique_ptr<fvec_t, void (*)(fvec_t*)> out(new_fvec(1), del_fvec);
    forEachHop(x, kWindow, [&](long frame, fvec_t* in) {
        aubio_pitch_do(p.get(), in, out.get());
        if (frame < 0 || frame >= n) return;
        const float f0 = out->data[0];
        const float confidence = aubio_pitch_get_confidence(p.get());
        if (confidence >= 0.75f && f0 >= 60.0f && f0 <= 500.0f) hz[static_cast<size_t>(frame)] = f0;
    });
    // Voiced runs shorter than 30 ms are the tracker's slips.
    for (int a = 0; a < n;) {
        if (hz[static_cast<size_t>(a)] == 0) {
            ++a;
            continue;
        }
        int b = a;
        while (b < n && hz[static_cast<size_t>(b)] > 0)
            ++b;
        if (b - a < 3) std::fill(hz.begin() + a, hz.begin() + b, 0.0f);
        a = b;
    }
    // A frame an octave off both neighbours is a halving or doubling.
    for (int f = 1; f + 1 < n; ++f) {
        float& v = hz[static_cast<size_t>(f)];
        const float l = hz[static_cast<size_t>(f - 1)], r = hz[static_cast<size_t>(f + 1)];
        if (v > 0 && l > 0 && r > 0 && std::abs(std::log2(v / l)) > 0.7f && std::abs(std::log2(v / r)) > 0.7f)
            v = 0.5f * (l + r);
    }
    return hz;
}

std::vector<float> mfccFrames(std::span<const float> x) {
    constexpr int kWindow = 512; // 32 ms
    constexpr int kFilters = 40;
    const int n = frameCount(x.size());
    std::vector<float> out(static_cast<size_t>(n) * kCoefs, 0.0f);
    if (n == 0) return out;
    std::unique_ptr<aubio_pvoc_t, void (*)(aubio_pvoc_t*)> pv(new_aubio_pvoc(kWindow, kHop), del_aubio_pvoc);
    std::unique_ptr<aubio_mfcc_t, void (*)(aubio_mfcc_t*)> mf(
        new_aubio_mfcc(kWindow, kFilters, kCoefs + 1, kAnalysisRate), del_aubio_mfcc);
    if (!pv || !mf) throw std::runtime_error("the spectral analysis could not be made");
    std::unique_ptr<cvec_t, void (*)(cvec_t*)> grain(new_cvec(kWindow), del_cvec);
    std::unique_ptr<fvec_t, void (*)(fvec_t*)> coefs(new_fvec(kCoefs + 1), del_fvec);
    uint32_t seed = 12345;
    forEachHop(x, kWindow, [&](long frame, fvec_t* in) {
        // A whisper of noise (-100 dB) keeps digital silence off log(0).
        for (uint_t k = 0; k < in->length; ++k) {
            seed = seed * 1664525u + 1013904223u;
            in->data[k] += static_cast<float>(static_cast<int32_t>(seed)) * (1e-5f / 2147483648.0f);
        }
        aubio_pvoc_do(pv.get(), in, grain.get());
        if (frame < 0 || frame >= n) return;
        aubio_mfcc_do(mf.get(), grain.get(), coefs.get());
        for (int c = 0; c < kCoefs; ++c) {
            const float v = coefs->data[c + 1];
            out[static_cast<size_t>(frame) * kCoefs + static_cast<size_t>(c)] = std::isfinite(v) ? v : 0.0f;
        }
    });
    return out;
}

namespace {

// The first and one past the last speech frame, with 100 ms on either side;
// {0, 0} when there is no speech.
std::pair<int, int> speechSpan(const std::vector<float>& levels) {
    const float th = speechThreshold(levels);
    const int n = static_cast<int>(levels.size());
    int a = 0, b = n;
    while (a < n && levels[static_cast<size_t>(a)] < th)
        ++a;
    while (b > a && levels[static_cast<size_t>(b - 1)] < th)
        --b;
    if (a >= b) return {0, 0};
    return {std::max(0, a - 10), std::min(n, b + 10)};
}

// The features the warp compares, kDims a frame: each coefficient minus its
// mean over the span (the voice's and the microphone's colouring), scaled by
// its spread over the span; then the level against the span's loudest frame
// (0 down to -5 for 50 dB below), which keeps pauses on pauses.
constexpr int kDims = kCoefs + 1;
std::vector<float> features(const std::vector<float>& mfcc, const std::vector<float>& levels, std::pair<int, int> span) {
    const int n = span.second - span.first;
    std::vector<float> out(static_cast<size_t>(n) * kDims);
    for (int c = 0; c < kCoefs; ++c) {
        double sum = 0, sq = 0;
        for (int f = span.first; f < span.second; ++f) {
            const double v = mfcc[static_cast<size_t>(f) * kCoefs + static_cast<size_t>(c)];
            sum += v;
            sq += v * v;
        }
        const double mean = sum / n, sd = std::sqrt(std::max(1e-9, sq / n - mean * mean));
        for (int f = 0; f < n; ++f)
            out[static_cast<size_t>(f) * kDims + static_cast<size_t>(c)] = static_cast<float>(
                (mfcc[static_cast<size_t>(f + span.first) * kCoefs + static_cast<size_t>(c)] - mean) / sd);
    }
    const float loudest = *std::max_element(levels.begin() + span.first, levels.begin() + span.second);
    for (int f = 0; f < n; ++f)
        out[static_cast<size_t>(f) * kDims + kCoefs] =
            std::clamp(levels[static_cast<size_t>(f + span.first)] - loudest, -50.0f, 0.0f) / 10.0f;
    return out;
}

} // namespace

std::vector<std::pair<int, int>> warpTakeOntoModel(const std::vector<float>& modelMfcc,
                                                   const std::vector<float>& modelLevels,
                                                   const std::vector<float>& takeMfcc,
                                                   const std::vector<float>& takeLevels) {
    const int N = static_cast<int>(modelLevels.size()), M = static_cast<int>(takeLevels.size());
    std::vector<std::pair<int, int>> map(static_cast<size_t>(N));
    if (N == 0) return map;
    if (M == 0) {
        std::fill(map.begin(), map.end(), std::pair{-1, -1});
        return map;
    }
    auto [a0, a1] = speechSpan(modelLevels);
    auto [b0, b1] = speechSpan(takeLevels);
    if (a1 - a0 < 2 || b1 - b0 < 2) {
        // Nothing to match: the take stays on its own time line.
        for (int i = 0; i < N; ++i) {
            const int j = std::min(i, M - 1);
            map[static_cast<size_t>(i)] = {j, j};
        }
        return map;
    }
    const int n = a1 - a0, m = b1 - b0;
    const std::vector<float> A = features(modelMfcc, modelLevels, {a0, a1});
    const std::vector<float> B = features(takeMfcc, takeLevels, {b0, b1});
    // Sakoe-Chiba band around the diagonal of the two stretches.
    const double slope = static_cast<double>(m - 1) / std::max(1, n - 1);
    // A quarter of the longer stretch either side, at least 0.3 s and at
    // most 5 s (a paragraph's take stays a few megabytes).
    const int radius = std::clamp(static_cast<int>(std::ceil(0.25 * std::max(n, m))), 30, 500);
    const int width = 2 * radius + 1;
    auto lowOf = [&](int i) { return static_cast<int>(std::lround(i * slope)) - radius; };
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // What a step off the diagonal costs on top of its distance: long
    // stretches where one sound stands still while the other moves on need
    // good reason.
    // (1.5: word starts of two different voices met within 80 ms; 0 let
    // a short word swallow its neighbour's start.)
    constexpr float kBend = 1.5f;
    std::vector<float> D(static_cast<size_t>(n) * width, kInf);
    // The step into each cell: 0 diagonal, 1 from the model's previous frame,
    // 2 from the take's previous frame.
    std::vector<uint8_t> step(static_cast<size_t>(n) * width, 0);
    auto at = [&](int i, int j) -> float {
        if (i < 0 || j < 0) return kInf;
        const int k = j - lowOf(i);
        if (k < 0 || k >= width) return kInf;
        return D[static_cast<size_t>(i) * width + static_cast<size_t>(k)];
    };
    for (int i = 0; i < n; ++i) {
        const int lo = lowOf(i);
        const float* x = &A[static_cast<size_t>(i) * kDims];
        for (int k = 0; k < width; ++k) {
            const int j = lo + k;
            if (j < 0 || j >= m) continue;
            const float* y = &B[static_cast<size_t>(j) * kDims];
            float s = 0;
            for (int c = 0; c < kDims; ++c) {
                const float d = x[c] - y[c];
                s += d * d;
            }
            const float d = std::sqrt(s);
            float best = i == 0 && j == 0 ? d : kInf;
            uint8_t how = 0;
            if (const float v = at(i - 1, j - 1) + 2 * d; v < best) best = v, how = 0;
            if (const float v = at(i - 1, j) + d + kBend; v < best) best = v, how = 1;
            if (const float v = at(i, j - 1) + d + kBend; v < best) best = v, how = 2;
            D[static_cast<size_t>(i) * width + static_cast<size_t>(k)] = best;
            step[static_cast<size_t>(i) * width + static_cast<size_t>(k)] = how;
        }
    }
    // Back from the stretches' last frames (the band always holds them: its
    // centre line runs through both corners).
    std::vector<std::pair<int, int>> inside(static_cast<size_t>(n), {m, -1});
    for (int i = n - 1, j = m - 1;;) {
        auto& r = inside[static_cast<size_t>(i)];
        r.first = std::min(r.first, j);
        r.second = std::max(r.second, j);
        if (i == 0 && j == 0) break;
        const uint8_t how = step[static_cast<size_t>(i) * width + static_cast<size_t>(j - lowOf(i))];
        if (i == 0 || (how == 2 && j > 0)) {
            --j;
        } else if (j == 0 || how == 1) {
            --i;
        } else {
            --i;
            --j;
        }
    }
    for (int f = 0; f < N; ++f) {
        std::pair<int, int> r;
        if (f < a0) {
            const int t = std::clamp(b0 - (a0 - f), 0, M - 1);
            r = {t, t};
        } else if (f >= a1) {
            const int t = std::clamp(b1 - 1 + (f - a1 + 1), 0, M - 1);
            r = {t, t};
        } else {
            r = inside[static_cast<size_t>(f - a0)];
            r.first += b0;
            r.second += b0;
        }
        map[static_cast<size_t>(f)] = r;
    }
    return map;
}

void analyse(std::span<const float> model, std::span<const float> take, TakeComparison& out) {
    out.frameSeconds = static_cast<double>(kHop) / kAnalysisRate;
    waveEnvelope(model, out.modelLow, out.modelHigh);
    out.modelPitch = pitchCurve(model);
    std::vector<float> takeLow, takeHigh;
    waveEnvelope(take, takeLow, takeHigh);
    const std::vector<float> takePitch = pitchCurve(take);
    const std::vector<float> modelLevels = frameLevels(model), takeLevels = frameLevels(take);
    const auto map = warpTakeOntoModel(mfccFrames(model), modelLevels, mfccFrames(take), takeLevels);

    const size_t N = map.size();
    out.takeLow.assign(N, 0.0f);
    out.takeHigh.assign(N, 0.0f);
    out.takePitch.assign(N, 0.0f);
    out.warp.assign(N, -1);
    for (size_t i = 0; i < N; ++i) {
        const auto [lo, hi] = map[i];
        if (lo < 0 || hi < lo) continue;
        const int mid = (lo + hi) / 2;
        out.warp[i] = mid;
        // The frames around the middle of the take's run: a long run (the
        // take lingering where the model moves on) would otherwise paint
        // as one block.
        const int a = std::max(lo, mid - 1), b = std::min(hi, mid + 1);
        float l = 0, h = 0, sum = 0;
        int voiced = 0;
        for (int j = a; j <= b; ++j) {
            l = std::min(l, takeLow[static_cast<size_t>(j)]);
            h = std::max(h, takeHigh[static_cast<size_t>(j)]);
            if (const float p = takePitch[static_cast<size_t>(j)]; p > 0) {
                sum += p;
                ++voiced;
            }
        }
        out.takeLow[i] = l;
        out.takeHigh[i] = h;
        if (2 * voiced >= b - a + 1) out.takePitch[i] = sum / static_cast<float>(voiced);
    }
}

} // namespace svk::takes
