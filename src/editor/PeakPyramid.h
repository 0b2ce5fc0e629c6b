// The waveform's min/max pyramid: the lowest level holds the smallest and the
// largest sample of every 32 frames of the recording (all channels), each
// level above joins two of the level below. Drawing any zoom then reads at
// most a few entries per pixel, never the samples themselves, except when a
// pixel is narrower than 32 frames.
#pragma once
#include "model/WaveFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace svk::editor {

struct Peak {
    int16_t lo = 0, hi = 0;
    bool operator==(const Peak&) const = default;
};

class PeakPyramid {
public:
    static constexpr int64_t kBaseFrames = 32;

    PeakPyramid() = default;
    // 16-bit PCM only; other formats give an empty pyramid (a flat line).
    PeakPyramid(const char* samples, size_t bytes, const tWAVEFORMATEX& format);

    // A pyramid over samples still being read into place: `arrived` after
    // each stretch is in (the count of bytes in so far) takes the lowest
    // level's entries while those samples are still in the cache, `finish`
    // after the last builds the levels above. Nothing is read before then.
    static PeakPyramid growing(const char* samples, size_t bytes, const tWAVEFORMATEX& format);
    void arrived(size_t bytesIn);
    void finish();

    int64_t frames() const { return frames_; }
    size_t levels() const { return levels_.size(); }

    // The peak of frames [first, first + count), clipped to the recording.
    Peak range(int64_t first, int64_t count) const;
    // `pixels` columns starting at frame `first`, each `framesPerPixel` wide.
    std::vector<Peak> columns(double first, double framesPerPixel, int pixels) const {
        return columns(first, framesPerPixel, 0, pixels);
    }
    // Columns [fromPixel, toPixel) of the same, for a repaint of a strip.
    std::vector<Peak> columns(double first, double framesPerPixel, int fromPixel,
                              int toPixel) const;

private:
    Peak direct(int64_t first, int64_t end) const;

    const int16_t* samples_ = nullptr; // not owned: the recording outlives the pyramid
    int channels_ = 1;
    int64_t frames_ = 0;
    size_t done_ = 0; // lowest-level entries taken so far
    std::vector<std::vector<Peak>> levels_;
};

} // namespace svk::editor
