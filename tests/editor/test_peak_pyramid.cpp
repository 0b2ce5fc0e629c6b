// The waveform pyramid gives, for any range of frames, exactly the smallest
// and largest sample a scan of the samples finds.
#include "editor/PeakPyramid.h"

#include "LessonFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using svk::editor::Peak;
using svk::editor::PeakPyramid;

namespace {
Peak scan(const std::vector<int16_t>& s, int channels, int64_t first, int64_t count) {
    const int64_t frames = int64_t(s.size()) / channels;
    const int64_t a = std::max<int64_t>(first, 0), b = std::min(frames, first + count);
    if (a >= b) return {};
    Peak p{s[size_t(a * channels)], s[size_t(a * channels)]};
    for (int64_t i = a * channels; i < b * channels; ++i)
        p = {std::min(p.lo, s[size_t(i)]), std::max(p.hi, s[size_t(i)])};
    return p;
}
} // namespace

TEST(PeakPyramid, RangesMatchAScanOfTheSamples) {
    std::mt19937 rng(3);
    for (int channels : {1, 2, 3}) {
        // An odd length, so that the last entry of every level is a partial one.
        std::vector<int16_t> s(size_t(channels) * 100003);
        for (int16_t& v : s)
            v = static_cast<int16_t>(int(rng() % 65536) - 32768);
        tWAVEFORMATEX f = svk::pcm16Format(8000, static_cast<uint16_t>(channels));
        const PeakPyramid p(reinterpret_cast<const char*>(s.data()), s.size() * 2, f);
        ASSERT_EQ(p.frames(), 100003);
        // The same built as a reader fills it: parts that end inside an
        // entry, inside a frame, and at the very end.
        PeakPyramid grown =
            PeakPyramid::growing(reinterpret_cast<const char*>(s.data()), s.size() * 2, f);
        for (size_t in : {size_t(0), size_t(1000), size_t(1001), size_t(77777), s.size() * 2})
            grown.arrived(in);
        grown.finish();
        for (int i = 0; i < 3000; ++i) {
            const int64_t first = int64_t(rng() % 101000) - 500;
            const int64_t count = i % 3 == 0 ? int64_t(rng() % 40) : int64_t(rng() % 60000);
            EXPECT_EQ(p.range(first, count), scan(s, channels, first, count))
                << first << " + " << count;
            EXPECT_EQ(grown.range(first, count), p.range(first, count)) << first << " + " << count;
        }
        EXPECT_EQ(p.range(0, p.frames()), scan(s, channels, 0, p.frames()));
        const auto cols = p.columns(10.5, 333.3, 50);
        ASSERT_EQ(cols.size(), 50u);
        EXPECT_EQ(cols[7], p.range(int64_t(10.5 + 7 * 333.3),
                                   int64_t(10.5 + 8 * 333.3) - int64_t(10.5 + 7 * 333.3)));
        // A strip of them, as a partial repaint asks: the same columns, not shifted ones.
        EXPECT_EQ(p.columns(10.5, 333.3, 5, 12),
                  std::vector<Peak>(cols.begin() + 5, cols.begin() + 12));
    }
}

TEST(PeakPyramid, FormatsOtherThan16BitPcmGiveAFlatLine) {
    const std::vector<char> bytes(4000, 5);
    tWAVEFORMATEX f = svk::pcm16Format(8000, 2);
    f.wBitsPerSample = 8;
    const PeakPyramid p(bytes.data(), bytes.size(), f);
    EXPECT_EQ(p.frames(), 0);
    EXPECT_EQ(p.range(0, 100), Peak{});
    EXPECT_EQ(p.columns(0, 10, 3), std::vector<Peak>(3));
}
