// Building and reading the min/max pyramid.
#include "editor/PeakPyramid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace svk::editor {

namespace {
Peak join(Peak a, Peak b) {
    return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}
constexpr Peak kEmpty{std::numeric_limits<int16_t>::max(), std::numeric_limits<int16_t>::min()};

template <int Channels> void baseEntries(const int16_t* s, size_t count, Peak* out) {
    constexpr int n = int(PeakPyramid::kBaseFrames) * Channels;
    for (size_t b = 0; b < count; ++b, s += n) {
        int16_t lo = kEmpty.lo, hi = kEmpty.hi;
        for (int i = 0; i < n; ++i) {
            lo = std::min(lo, s[i]);
            hi = std::max(hi, s[i]);
        }
        out[b] = {lo, hi};
    }
}
} // namespace

PeakPyramid::PeakPyramid(const char* samples, size_t bytes, const tWAVEFORMATEX& format) {
    if (format.wFormatTag != 1 || format.wBitsPerSample != 16 || format.nChannels == 0) return;
    samples_ = reinterpret_cast<const int16_t*>(samples);
    channels_ = format.nChannels;
    frames_ = static_cast<int64_t>(bytes / (2u * channels_));
    std::vector<Peak> base(static_cast<size_t>((frames_ + kBaseFrames - 1) / kBaseFrames));
    const size_t whole = static_cast<size_t>(frames_ / kBaseFrames);
    // Whole entries in a loop of fixed length, which the compiler vectorises:
    // this pass reads every sample of the recording and is most of the build.
    if (channels_ == 1)
        baseEntries<1>(samples_, whole, base.data());
    else if (channels_ == 2)
        baseEntries<2>(samples_, whole, base.data());
    else
        for (size_t b = 0; b < whole; ++b)
            base[b] = direct(int64_t(b) * kBaseFrames, int64_t(b + 1) * kBaseFrames);
    if (whole < base.size()) base[whole] = direct(int64_t(whole) * kBaseFrames, frames_);
    levels_.push_back(std::move(base));
    while (levels_.back().size() > 1) {
        const std::vector<Peak>& below = levels_.back();
        std::vector<Peak> up((below.size() + 1) / 2);
        for (size_t i = 0; i < up.size(); ++i)
            up[i] = 2 * i + 1 < below.size() ? join(below[2 * i], below[2 * i + 1]) : below[2 * i];
        levels_.push_back(std::move(up));
    }
}

Peak PeakPyramid::direct(int64_t first, int64_t end) const {
    Peak p = kEmpty;
    const int16_t* s = samples_ + first * channels_;
    for (int64_t n = (end - first) * channels_; n > 0; --n, ++s)
        p = {std::min(p.lo, *s), std::max(p.hi, *s)};
    return p;
}

Peak PeakPyramid::range(int64_t first, int64_t count) const {
    const int64_t end = std::min(frames_, first + std::max<int64_t>(count, 0));
    int64_t pos = std::max<int64_t>(first, 0);
    Peak p = kEmpty;
    while (pos < end) {
        // The widest entry that starts here and ends within the range.
        size_t level = levels_.size();
        while (level > 0) {
            const int64_t width = kBaseFrames << (level - 1);
            if (pos % width == 0 && pos + width <= end) break;
            --level;
        }
        if (level == 0) {
            const int64_t stop = std::min(end, (pos / kBaseFrames + 1) * kBaseFrames);
            p = join(p, direct(pos, stop));
            pos = stop;
        } else {
            const int64_t width = kBaseFrames << (level - 1);
            p = join(p, levels_[level - 1][size_t(pos / width)]);
            pos += width;
        }
    }
    return pos > std::max<int64_t>(first, 0) ? p : Peak{};
}

std::vector<Peak> PeakPyramid::columns(double first, double framesPerPixel, int pixels) const {
    std::vector<Peak> out(static_cast<size_t>(std::max(pixels, 0)));
    for (int x = 0; x < pixels; ++x) {
        const auto a = static_cast<int64_t>(std::floor(first + x * framesPerPixel));
        const auto b = static_cast<int64_t>(std::floor(first + (x + 1) * framesPerPixel));
        out[size_t(x)] = range(a, std::max<int64_t>(b - a, 1));
    }
    return out;
}

} // namespace svk::editor
