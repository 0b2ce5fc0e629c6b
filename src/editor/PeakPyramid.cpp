// Building and reading the min/max pyramid.
#include "editor/PeakPyramid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace svk::editor {

namespace {
// Joining with kEmpty gives back the other peak unchanged, so kEmpty works as the starting value
// of every fold below.
Peak join(Peak a, Peak b) {
    return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}
// Its low starts at the largest value and its high at the smallest, so the first sample folded in
// sets both. A range that reads no sample keeps these inverted values.
constexpr Peak kEmpty{std::numeric_limits<int16_t>::max(), std::numeric_limits<int16_t>::min()};

// Samples are interleaved, so each entry spans kBaseFrames * Channels samples. For stereo that is
// 64, and `s` moves on by that much per entry.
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

// Builds the whole pyramid at once: every byte counts as arrived, then the upper levels are
// joined.
PeakPyramid::PeakPyramid(const char* samples, size_t bytes, const tWAVEFORMATEX& format)
    : PeakPyramid(growing(samples, bytes, format)) {
    arrived(bytes);
    finish();
}

PeakPyramid PeakPyramid::growing(const char* samples, size_t bytes, const tWAVEFORMATEX& format) {
    PeakPyramid p;
    // Anything but 16-bit PCM with at least one channel leaves `levels_` empty and `frames_` at 0.
    // `arrived` and `finish` then return at once, and `range` reads nothing.
    if (format.wFormatTag != 1 || format.wBitsPerSample != 16 || format.nChannels == 0) return p;
    p.samples_ = reinterpret_cast<const int16_t*>(samples);
    p.channels_ = format.nChannels;
    // A trailing partial frame is dropped. For example, 101 bytes of stereo give 25 frames.
    p.frames_ = static_cast<int64_t>(bytes / (2u * p.channels_));
    // The base level has ceil(frames / 32) entries. For 100 frames that is 4, and the last covers
    // only 4 frames.
    p.levels_.emplace_back(static_cast<size_t>((p.frames_ + kBaseFrames - 1) / kBaseFrames));
    return p;
}

void PeakPyramid::arrived(size_t bytesIn) {
    if (levels_.empty()) return;
    const size_t entryBytes = size_t(kBaseFrames) * 2u * size_t(channels_);
    // Whole entries only; the last, partial one waits for finish().
    const size_t whole = std::min(bytesIn / entryBytes, size_t(frames_ / kBaseFrames));
    // A call whose byte count adds no whole entry does no work, so repeated calls are cheap.
    if (whole <= done_) return;
    Peak* out = levels_[0].data() + done_;
    const int16_t* s = samples_ + done_ * size_t(kBaseFrames) * size_t(channels_);
    // Whole entries in a loop of fixed length, which the compiler vectorises:
    // this pass reads every sample of the recording and is most of the build.
    if (channels_ == 1)
        baseEntries<1>(s, whole - done_, out);
    else if (channels_ == 2)
        baseEntries<2>(s, whole - done_, out);
    else
        for (size_t b = done_; b < whole; ++b)
            levels_[0][b] = direct(int64_t(b) * kBaseFrames, int64_t(b + 1) * kBaseFrames);
    // Later calls resume from here, so each base entry is computed once.
    done_ = whole;
}

void PeakPyramid::finish() {
    // This runs only while the base is the single level, so a second call after the levels were
    // built does nothing.
    if (levels_.size() != 1) return;
    std::vector<Peak>& base = levels_[0];
    // The entry at `done_` (the partial last one when every whole entry has arrived) is read
    // straight from the samples up to `frames_`.
    if (done_ < base.size()) base[done_] = direct(int64_t(done_) * kBaseFrames, frames_);
    while (levels_.back().size() > 1) {
        const std::vector<Peak>& below = levels_.back();
        // Each level halves, rounding up, and an odd last entry is copied up alone. For example, 5
        // entries become 3, then 2, then 1.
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
    const int top = int(levels_.size()) - 1;
    while (pos < end) {
        if (pos % kBaseFrames != 0 || end - pos < kBaseFrames) {
            const int64_t stop = std::min(end, (pos / kBaseFrames + 1) * kBaseFrames);
            p = join(p, direct(pos, stop));
            pos = stop;
            continue;
        }
        // The widest entry that starts here and ends within the range: its
        // level is bounded by the alignment of `pos` and by what is left.
        const auto entry = static_cast<uint64_t>(pos / kBaseFrames);
        const auto left = static_cast<uint64_t>((end - pos) / kBaseFrames);
        // For example, with pos = 128 the entry is 4 and countr_zero gives 2. If 10 entries are
        // left, bit_width gives 4 - 1 = 3, so level 2 is chosen: one entry spanning 128 frames,
        // found at index 128 / 128 = 1. For entry 0, countr_zero is 64, so the other two bounds
        // decide.
        const int level =
            std::min({int(std::countr_zero(entry)), int(std::bit_width(left)) - 1, top});
        p = join(p, levels_[size_t(level)][size_t(pos / (kBaseFrames << level))]);
        pos += kBaseFrames << level;
    }
    // A range that read nothing (empty, or wholly outside the recording) gives Peak{}, a flat zero
    // line, instead of kEmpty's inverted values.
    return pos > std::max<int64_t>(first, 0) ? p : Peak{};
}

std::vector<Peak> PeakPyramid::columns(double first, double framesPerPixel, int fromPixel,
                                       int toPixel) const {
    // With toPixel at or before fromPixel the result is empty and the loop does not run.
    std::vector<Peak> out(static_cast<size_t>(std::max(toPixel - fromPixel, 0)));
    for (int x = fromPixel; x < toPixel; ++x) {
        const auto a = static_cast<int64_t>(std::floor(first + x * framesPerPixel));
        const auto b = static_cast<int64_t>(std::floor(first + (x + 1) * framesPerPixel));
        // Each column reads at least one frame. When zoomed in below a frame per pixel, for
        // example at 0.25 frames per pixel, four neighbouring pixels all show the same frame.
        out[size_t(x - fromPixel)] = range(a, std::max<int64_t>(b - a, 1));
    }
    return out;
}

} // namespace svk::editor
