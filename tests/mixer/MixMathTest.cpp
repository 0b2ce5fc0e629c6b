// The mixer's arithmetic rules: direction cues, fade lengths, byte positions,
// rounding and saturation.
#include "model/MixMath.h"

#include <gtest/gtest.h>

using namespace svk::mix;

// Checks the plain arithmetic the mixer is built from, one rule per test, with tables of expected
// values so that a change to any formula fails as a named case. Direction cues are checked at
// 44100 Hz, fade lengths across rates and span lengths, and the fade window frame by frame. Byte
// positions are checked against 176400 bytes per second with 4-byte frames, and rounding and
// saturation at their boundaries.
TEST(MixMath, DirectionCuesMatchTheReferenceValues) {
    struct Case {
        double angle;
        int64_t k;
        double gL, gR;
    };
    const Case cases[] = {
        {0, 0, 1.0, 1.0},         {30, 13, 0.7543, 1.2457},   {45, 18, 0.6584, 1.3416},
        {90, 26, 0.5325, 1.4675}, {-30, -13, 1.2457, 0.7543}, {-90, -26, 1.4675, 0.5325},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const Direction d = directionCues(c.angle, 44100);
        EXPECT_EQ(d.k, c.k);
        EXPECT_NEAR(d.gL, c.gL, 5e-5);
        EXPECT_NEAR(d.gR, c.gR, 5e-5);
        // In every case the two gains average 1, so a cue only moves level from one ear to the
        // other: at 90 degrees, 0.5325 + 1.4675 = 2.
        EXPECT_DOUBLE_EQ((d.gL + d.gR) / 2, 1.0); // normalised to their mean
    }
}

TEST(MixMath, FadeLengthsFollowRateAndAreCutToHalfTheSpan) {
    struct Case {
        uint32_t rate;
        double trpz;
        int64_t u, v, tail;
    };
    const Case cases[] = {
        {44100, 0.001, 1000, 44, 8}, // 176 400 bytes/s: 176 bytes, 44 frames
        {22050, 0.001, 1000, 22, 4}, {44100, 0.001, 50, 25, 5}, // cut to u div 2
        {44100, 0.001, 9, 4, 0}, // shorter than 5 frames: no linear tail
        {44100, 0.001, 1, 0, 0},     {44100, 0.001, 0, 0, 0},   {44100, 0.0, 1000, 0, 0},
        {44100, -1.0, 1000, 0, 0}, // a negative length gives no fade, not a negative run
        {11025, 0.001, 1000, 11, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, u " << c.u << ", trpz " << c.trpz);
        // Bytes per second are passed as rate * 4, which matches 16-bit stereo, so each case's u
        // and v are counted in 4-byte frames.
        const FadeLengths f = fadeLengths(c.trpz, c.rate * 4, 4, c.u);
        EXPECT_EQ(f.v, c.v);
        // The fade-in and fade-out are expected to be the same length, and so are their two linear
        // tails.
        EXPECT_EQ(f.w, c.v);
        EXPECT_EQ(f.aJ, c.tail);
        EXPECT_EQ(f.aK, c.tail);
    }
}

TEST(MixMath, FadeWindowRampsFromZeroToOneAndBack) {
    const int64_t u = 200;
    const FadeLengths f = fadeLengths(0.001, 176400, 4, u); // 44 frames, tails of 8
    // Filled with -1, so any frame the callback never reaches can be told apart from a real weight
    // of 0.
    std::vector<double> win(u, -1.0);
    forEachFadeFrame(f, u, [&](int64_t i, double w) { win[i] = w; });
    EXPECT_EQ(win[0], 0.0);
    EXPECT_EQ(win[u - 1], 0.0);
    EXPECT_EQ(win[43], 1.0);
    EXPECT_EQ(win[u - 44], 1.0);
    EXPECT_EQ(win[44], -1.0); // middle frames are not visited
    EXPECT_EQ(win[u - 45], -1.0);
    // Exponential part: 0.05^(m/44) at m frames from the middle.
    EXPECT_NEAR(win[8], std::pow(0.05, 35.0 / 44), 1e-12);
    // Frame u - 9 mirrors frame 8: it lies 35 frames from u - 44, the first frame at full level on
    // that side.
    EXPECT_NEAR(win[u - 9], std::pow(0.05, 35.0 / 44), 1e-12);
    // Linear tail: i * B / aJ over the outermost 8 frames.
    EXPECT_NEAR(win[4], 4 * std::pow(0.05, 39.0 / 44) / 8, 1e-12);
    // Across the whole fade-in each frame is strictly louder than the one before, and frame i
    // equals frame u - 1 - i, so the fade-out is an exact mirror.
    for (int64_t i = 1; i < 44; ++i) {
        EXPECT_LT(win[i - 1], win[i]) << i;
        EXPECT_DOUBLE_EQ(win[i], win[u - 1 - i]) << i; // mirrored
    }
}

TEST(MixMath, BytePositionsAreWholeFrames) {
    struct Case {
        double x;
        int64_t bytes;
    };
    const Case cases[] = {
        {0.0, 0}, {1.0, 176400}, {0.5 / 44100, 0}, {1.5 / 44100, 4}, {-1.5 / 44100, -4}, {1e-9, 0},
    };
    // Results are whole frames only: 1.5 frames' worth of seconds gives 4 bytes and -1.5 frames
    // gives -4, never a part frame.
    for (const Case& c : cases) {
        // Starting from -99 shows that bytePos really writes its output, even when the expected
        // value is 0.
        int64_t b = -99;
        ASSERT_TRUE(bytePos(c.x, 176400, 4, b)) << c.x;
        EXPECT_EQ(b, c.bytes) << c.x;
    }
    int64_t b;
    // A NaN time, a time too large for any byte count and a zero frame size are each refused with
    // false.
    EXPECT_FALSE(bytePos(std::nan(""), 176400, 4, b));
    EXPECT_FALSE(bytePos(1e300, 176400, 4, b));
    EXPECT_FALSE(bytePos(1.0, 176400, 0, b));
}

TEST(MixMath, RoundsHalfToEvenAndSaturates) {
    EXPECT_EQ(roundContribution(0.5), 0);
    EXPECT_EQ(roundContribution(1.5), 2);
    EXPECT_EQ(roundContribution(2.5), 2);
    EXPECT_EQ(roundContribution(-2.5), -2);
    EXPECT_EQ(roundContribution(-3.5), -4);
    EXPECT_EQ(roundContribution(2.4999), 2);
    // A huge contribution is capped at 2^40 rather than overflowing, and the last saturateAdd case
    // shows that cap then clipped to the 16-bit range.
    EXPECT_EQ(roundContribution(1e300), 1099511627776);
    EXPECT_EQ(saturateAdd(30000, 5000), 32767);
    EXPECT_EQ(saturateAdd(-30000, -5000), -32768);
    EXPECT_EQ(saturateAdd(32767, -1), 32766);
    EXPECT_EQ(saturateAdd(100, 1099511627776), 32767);
}
