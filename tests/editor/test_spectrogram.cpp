// The spectrogram's tiles: a pure tone's energy lands in the row of its
// frequency at every rate and zoom level, silence and the columns past the
// recording's end stay dark, and the cache holds what is drawn most lately.
#include "editor/Spectrogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace svk::editor;

namespace {
// `seconds` of a sine at `hz` in every channel, after `silentSeconds` of
// digital silence; loud enough to be bright, not so loud that the rows
// around its own are clipped to the same brightness.
std::vector<int16_t> tone(uint32_t rate, int channels, double hz, double seconds,
                          double silentSeconds = 0) {
    const auto silent = size_t(silentSeconds * rate), frames = silent + size_t(seconds * rate);
    std::vector<int16_t> s(frames * size_t(channels), 0);
    for (size_t f = silent; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            s[f * size_t(channels) + size_t(c)] =
                int16_t(std::lround(3000 * std::sin(2 * M_PI * hz * double(f) / rate)));
    return s;
}

SpectrogramSource sourceOf(const std::vector<int16_t>& s, uint32_t rate, int channels) {
    return {s.data(), channels, int64_t(s.size()) / channels, rate};
}

SpectrogramTile tileOf(const SpectrogramSource& src, int level, int64_t index) {
    std::string error;
    SpectrogramTile t = computeTile(src, level, index, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(t.cells.size(), size_t(kTileColumns) * kSpectrumRows);
    return t;
}

int loudestRow(const SpectrogramTile& t, int column) {
    int best = 0;
    for (int r = 1; r < kSpectrumRows; ++r)
        if (t.at(column, r) > t.at(column, best)) best = r;
    return best;
}
} // namespace

TEST(Spectrogram, APureToneLandsInTheRowOfItsFrequency) {
    const struct {
        uint32_t rate;
        int channels;
        double hz;
        int level;
    } cases[] = {{22050, 1, 1000, 0}, {44100, 2, 1000, 0}, {22050, 1, 220, 2},
                 {44100, 1, 3000, 4}, {16000, 1, 6500, 1}, {22050, 2, 120, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate << ", level " << c.level);
        const auto s = tone(c.rate, c.channels, c.hz, 1.0);
        const SpectrogramSource src = sourceOf(s, c.rate, c.channels);
        const SpectrogramTile t = tileOf(src, c.level, 0);
        const int want = spectrumRowOf(c.rate, c.hz);
        // Low rows are narrower than the transform's bins: there the tone
        // can only be placed to within half a bin.
        const double halfBin = c.rate / 2.0 / (c.rate >= 44100 ? 1024 : 512);
        const int slack = std::max(1, spectrumRowOf(c.rate, c.hz + halfBin) - want);
        // Columns well inside the tone, clear of its edges.
        const int64_t step = columnStep(c.rate, c.level);
        for (int col = 0; col < kTileColumns; col += 17) {
            const int64_t centre = col * step;
            if (centre < c.rate / 20 || centre > src.frames - c.rate / 20) continue;
            EXPECT_NEAR(loudestRow(t, col), want, slack) << "column " << col;
            EXPECT_GT(t.at(col, loudestRow(t, col)), 200) << "column " << col;
            // Two octaves off, the tone leaves the row dark.
            const int far = spectrumRowOf(c.rate, c.hz > 1000 ? c.hz / 4 : c.hz * 4);
            EXPECT_LT(t.at(col, far), 60) << "column " << col;
        }
    }
}

TEST(Spectrogram, SilenceAndThePastTheEndAreDark) {
    const uint32_t rate = 22050;
    // Half a second of silence, then half a second of tone.
    const auto s = tone(rate, 1, 1000, 0.5, 0.5);
    const SpectrogramSource src = sourceOf(s, rate, 1);
    const SpectrogramTile t = tileOf(src, 1, 0);      // 2 ms a column: the tile spans 0.5 s
    for (int col = 0; col < kTileColumns - 20; ++col) // clear of the tone's window
        for (int r = 0; r < kSpectrumRows; ++r)
            ASSERT_EQ(t.at(col, r), 0) << "column " << col << " row " << r;
    // The recording ends inside tile 1 of level 2 (4 ms a column).
    ASSERT_EQ(tileCount(src, 2), 1);
    const SpectrogramTile last = tileOf(src, 1, 1);
    EXPECT_GT(last.at(100, spectrumRowOf(rate, 1000)), 200);
    const SpectrogramTile beyond = tileOf(src, 0, 5); // starts at 1.28 s
    EXPECT_TRUE(
        std::all_of(beyond.cells.begin(), beyond.cells.end(), [](uint8_t v) { return v == 0; }));
}

TEST(Spectrogram, AShortSoundBetweenTwoWideColumnsStillShows) {
    const uint32_t rate = 22050;
    const int level = 7; // columns 2816 frames apart, more than five windows
    const int64_t step = columnStep(rate, level);
    // 20 ms of tone halfway between columns 10 and 11, silence elsewhere.
    std::vector<int16_t> s(size_t(20 * step), 0);
    const auto burst = tone(rate, 1, 2000, 0.02);
    std::copy(burst.begin(), burst.end(), s.begin() + 10 * step + step / 2 - int64_t(burst.size()) / 2);
    const SpectrogramTile t = tileOf(sourceOf(s, rate, 1), level, 0);
    const int row = spectrumRowOf(rate, 2000);
    EXPECT_GT(std::max(t.at(10, row), t.at(11, row)), 150);
    EXPECT_EQ(t.at(5, row), 0);
}

TEST(Spectrogram, LevelsGiveAtLeastAColumnPerPixel) {
    for (uint32_t rate : {8000u, 22050u, 44100u})
        for (double fpp : {0.3, 22.0, 44.1, 1000.0, 1e6}) {
            const int level = spectrumLevelFor(rate, fpp);
            EXPECT_TRUE(level == 0 || columnStep(rate, level) <= fpp) << rate << " " << fpp;
            EXPECT_TRUE(level == kMaxSpectrumLevel || columnStep(rate, level + 1) > fpp)
                << rate << " " << fpp;
        }
}

TEST(Spectrogram, ABadSourceGivesAnErrorNotATile) {
    std::string error;
    const SpectrogramTile t = computeTile({}, 0, 0, error);
    EXPECT_TRUE(t.cells.empty());
    EXPECT_NE(error, "");
}

TEST(SpectrogramCache, KeepsTheTilesUsedLatelyAndAsksForEachOnce) {
    SpectrogramCache cache(2);
    auto made = [](int level, int64_t index) {
        SpectrogramTile t;
        t.level = level;
        t.index = index;
        t.cells.assign(4, uint8_t(index));
        return t;
    };
    EXPECT_TRUE(cache.claim(0, 1));
    EXPECT_FALSE(cache.claim(0, 1)); // asked for already
    cache.insert(made(0, 1));
    EXPECT_FALSE(cache.claim(0, 1)); // held
    cache.insert(made(0, 2));
    ASSERT_NE(cache.find(0, 1), nullptr); // now used later than 2
    cache.insert(made(3, 7));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_NE(cache.find(0, 1), nullptr);
    EXPECT_EQ(cache.find(0, 2), nullptr);
    EXPECT_NE(cache.find(3, 7), nullptr);
    // A failed tile is not kept and may be asked for again.
    ASSERT_TRUE(cache.claim(1, 1));
    SpectrogramTile failed;
    failed.level = 1;
    failed.index = 1;
    cache.insert(failed);
    EXPECT_EQ(cache.find(1, 1), nullptr);
    EXPECT_TRUE(cache.claim(1, 1));
}
