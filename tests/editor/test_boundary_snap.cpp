// Snapping a dropped boundary finds the pause nearby, within its 30 ms and
// never past the neighbours it may not reach.
#include "editor/BoundarySnap.h"

#include "writer/LessonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using svk::editor::snapToQuiet;

namespace {
// A second of loud sound, 44.1 kHz stereo, silent over [gapFrom, gapTo) seconds.
std::vector<int16_t> loudWithGap(double gapFrom, double gapTo) {
    // One second of sound: 44100 frames of two interleaved channels, so the vector holds 88200
    // samples.
    std::vector<int16_t> s(44100 * 2);
    for (size_t f = 0; f < s.size() / 2; ++f) {
        const double t = f / 44100.0;
        // Outside the gap, neighbouring frames swing between +12000 and -12000, so every stretch
        // of the buffer reads loud except the gap, where both channels are zero.
        const int16_t v = t >= gapFrom && t < gapTo ? 0 : int16_t(f % 2 ? 12000 : -12000);
        s[2 * f] = s[2 * f + 1] = v;
    }
    return s;
}
} // namespace

TEST(BoundarySnap, MovesToThePauseWithinItsReachOnly) {
    const tWAVEFORMATEX fmt = svk::pcm16Format(44100, 2);
    const struct {
        const char* name;
        double gapFrom, gapTo, drop, lo, hi;
        bool intoGap;
    } cases[] = {
        {"a pause 20 ms later", 0.520, 0.530, 0.500, 0.2, 0.8, true},
        {"a pause 20 ms earlier", 0.470, 0.480, 0.500, 0.2, 0.8, true},
        {"a pause 60 ms away is out of reach", 0.560, 0.580, 0.500, 0.2, 0.8, false},
        {"a pause past the next word is not taken", 0.520, 0.530, 0.500, 0.2, 0.510, false},
    };
    // In the last case hi is 0.510, below the gap at 0.520, so the snap must stay short of it and
    // land outside the gap.
    for (const auto& c : cases) {
        const auto s = loudWithGap(c.gapFrom, c.gapTo);
        // s.size() * 2 turns the count of int16_t samples into the byte length the function takes.
        const double t = snapToQuiet(reinterpret_cast<const char*>(s.data()), s.size() * 2, fmt,
                                     c.drop, c.lo, c.hi);
        EXPECT_GT(t, c.lo) << c.name;
        EXPECT_LT(t, c.hi) << c.name;
        // The 30 ms reach plus a small margin for rounding.
        EXPECT_LE(std::abs(t - c.drop), 0.0301) << c.name;
        const bool inGap = t >= c.gapFrom && t <= c.gapTo;
        EXPECT_EQ(inGap, c.intoGap) << c.name << ": " << t;
    }
}

TEST(BoundarySnap, LeavesTheDropWhereItCannotMeasure) {
    const std::vector<char> bytes(8000, 0);
    tWAVEFORMATEX eightBit = svk::pcm16Format(8000, 1);
    eightBit.wBitsPerSample = 8;
    // Eight-bit samples are not measured, so the drop at 0.4 must come back unchanged.
    EXPECT_EQ(snapToQuiet(bytes.data(), bytes.size(), eightBit, 0.4, 0.0, 1.0), 0.4);
    // No room between the neighbours.
    const tWAVEFORMATEX fmt = svk::pcm16Format(8000, 1);
    // lo and hi both at 0.4 leave no interval to search.
    EXPECT_EQ(snapToQuiet(bytes.data(), bytes.size(), fmt, 0.4, 0.4, 0.4), 0.4);
}
