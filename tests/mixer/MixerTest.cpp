// MixCount and MixSet on small in-memory lessons: layout, levels, fades,
// directions, saturation and the handling of spans and shares that do not fit.
#include "MixFixture.h"
#include "model/MixLayout.h"
#include "model/MixMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace svk::test;

namespace {

// Reads one 16-bit sample at a byte offset; memcpy avoids a misaligned or type-punned read from
// the char buffer.
int16_t sampleAt(const std::vector<char>& buf, int64_t byte) {
    int16_t v;
    std::memcpy(&v, buf.data() + byte, 2);
    return v;
}
// Frames are 4 bytes, counted from the element's start offset ofs: the left sample sits at the
// start of the frame and the right one 2 bytes later.
int16_t left(const std::vector<char>& buf, uint32_t ofs, int64_t frame) {
    return sampleAt(buf, ofs + frame * 4);
}
int16_t right(const std::vector<char>& buf, uint32_t ofs, int64_t frame) {
    return sampleAt(buf, ofs + frame * 4 + 2);
}

// Mixes one element the way the callers do: count, allocate zero-filled
// (with a guard zone behind the counted end), fill.
struct Rendered {
    // counted is what MixCount returned and set is what MixSet returned; both are end positions in
    // bytes that include ofs.
    uint32_t counted = 0, set = 0;
    std::vector<char> buf;
};
Rendered render(TDorBase& m, int32_t tp, int32_t no, bool fg, double ov, uint32_t ofs = 0,
                bool mute = false) {
    Rendered r;
    r.counted = m.MixCount(tp, no, fg, ov, ofs, mute);
    // Sized to the larger of the counted end and ofs, so a count of 0 still covers ofs, plus 4096
    // zero bytes of guard, so a write past the counted end lands in the guard and is caught by
    // allZero instead of going outside the buffer.
    r.buf.assign(std::max(r.counted, ofs) + 4096, 0);
    r.set = m.MixSet(tp, no, fg, ov, r.buf.data(), ofs, mute);
    return r;
}

// Checks bytes from `from` up to but not including `to`, clamped to the buffer size, so a range
// past the end counts as all zero.
bool allZero(const std::vector<char>& buf, size_t from, size_t to) {
    for (size_t i = from; i < to && i < buf.size(); ++i)
        if (buf[i]) return false;
    return true;
}

// Two sentences over a noise recording at 22 050 Hz, plus announcement audio:
//   sentence 0: clause 0 (phrase 0: collocation of words 0, 1; phrase 1: word 2)
//               clause 1 (phrase 2: word 3; phrase 3: collocation of words 4, 5)
//   sentence 1: clause 2 (phrase 4: word 6)
LessonFixture smallLesson() {
    // At 22050 Hz the recording holds 2 s and the announcement audio 0.5 s, both noise, so a span
    // almost never reads only zeros.
    LessonFixture f(22050);
    f.makeSource(22050 * 2, [](int64_t i, int c) { return noiseSample(i, c); });
    f.makeAnnounce(22050 / 2, [](int64_t i, int c) { return noiseSample(i + 7, c, 20000); });
    f.sentence(90, 30, 100);
    f.clause();
    f.phrase();
    f.collocation();
    // true keeps words 0 and 1 in the collocation just opened; without it, word() opens a
    // collocation of its own.
    f.wordFrames(1000, 3000, true);
    f.wordFrames(3500, 5000, true);
    f.phrase();
    f.wordFrames(6000, 9000);
    f.clause();
    f.phrase();
    f.wordFrames(11000, 12500);
    f.phrase();
    f.collocation();
    f.wordFrames(13000, 16000, true);
    f.wordFrames(16000, 17000, true);
    // The second sentence has a different angle and different shares, so any per-sentence setting
    // that leaked between sentences would change results.
    f.sentence(60, 50, 50);
    f.clause();
    f.phrase();
    f.wordFrames(20000, 26000);
    // Announcement 0 runs from 0.1 to 0.4 s, inside the 0.5 s of announcement audio.
    f.announceSpan(0.1, 0.4);
    return f;
}

} // namespace

TEST(Mixer, CountEqualsSetAndSetStaysInsideTheCountedSpan) {
    LessonFixture f = smallLesson();
    TDorBase& m = f.model;
    struct Element {
        int32_t tp, count;
    };
    // Each type number is paired with the table it indexes: 2 words, 3 collocations, 4 phrases, 5
    // clauses, 6 sentences, 40 announcements.
    const Element elements[] = {{2, m.EWdCt()}, {3, m.ECoCt()}, {4, m.EPhCt()},
                                {5, m.EClCt()}, {6, m.ESnCt()}, {40, m.AncCt}};
    // A nonzero ofs leaves room in front of the element, so any write before its start becomes
    // visible.
    const uint32_t ofs = 4000;
    for (const Element& e : elements)
        for (int32_t no = 0; no < e.count; ++no)
            for (bool fg : {false, true})
                for (double ov : {0.0, 75.0, 100.0}) {
                    SCOPED_TRACE(testing::Message()
                                 << "tp " << e.tp << " no " << no << " fg " << fg << " ov " << ov);
                    Rendered r = render(m, e.tp, no, fg, ov, ofs);
                    // Every element, in both modes and at three overlaps, must count exactly what
                    // it writes, write only between ofs and the counted end, and write something
                    // there.
                    EXPECT_EQ(r.counted, r.set);
                    EXPECT_GT(r.counted, ofs);
                    EXPECT_TRUE(allZero(r.buf, 0, ofs)) << "wrote before ofsMix";
                    EXPECT_TRUE(allZero(r.buf, r.counted, r.buf.size())) << "wrote past the end";
                    EXPECT_FALSE(allZero(r.buf, ofs, r.counted)) << "added nothing";

                    // Muted, the same element still returns its full length but leaves every byte
                    // of the buffer at zero.
                    Rendered muted = render(m, e.tp, no, fg, ov, ofs, true);
                    EXPECT_EQ(muted.set, r.counted);
                    EXPECT_TRUE(allZero(muted.buf, 0, muted.buf.size()));
                }
}

TEST(Mixer, PlainModeAddsEachChannelIntoItselfAtHalfLevel) {
    LessonFixture f(44100);
    // Constant channels make the middle frames exact: half of 1000 and half of -3000.
    f.makeSource(4000, [](int64_t, int c) { return int16_t(c == 0 ? 1000 : -3000); });
    f.sentence();
    f.clause();
    f.phrase();
    const int32_t w = f.wordFrames(100, 1100);
    // Plain mode at ov 75 with ofs 8: the expected end is 8 bytes plus 1000 frames of 4 bytes, the
    // word's own length.
    Rendered r = render(f.model, 2, w, false, 75, 8);
    ASSERT_EQ(r.set, 8u + 1000 * 4);
    // Frames 44, 500 and 955 are expected to lie past both fades, at full level.
    for (int64_t i : {44, 500, 955}) { // middle frames
        EXPECT_EQ(left(r.buf, 8, i), 500) << i;
        EXPECT_EQ(right(r.buf, 8, i), -1500) << i;
    }
    EXPECT_EQ(left(r.buf, 8, 0), 0); // faded in from zero
    EXPECT_EQ(right(r.buf, 8, 999), 0);
}

TEST(Mixer, AnnouncementSpansArePlainWithTheirOwnGain) {
    LessonFixture f(44100);
    f.makeSource(100, [](int64_t, int) { return int16_t(0); });
    f.makeAnnounce(4000, [](int64_t, int c) { return int16_t(c == 0 ? 2000 : -4000); });
    // DorAncEx alone scales the announcement: 0.25 * 2000 = 500 and 0.25 * -4000 = -1000.
    f.model.DorAncEx = 0.25;
    // The span runs from frame 500 to 2500, exactly 2000 frames, and is rendered at ofs 0.
    const int32_t a = f.announceSpan(frameTime(500, 44100), frameTime(2500, 44100));
    // The channels stay apart in both modes, so fg does not fold announcements into mono.
    for (bool fg : {false, true}) {
        Rendered r = render(f.model, 40, a, fg, 75);
        ASSERT_EQ(r.set, 2000u * 4) << fg;
        EXPECT_EQ(left(r.buf, 0, 1000), 500);
        EXPECT_EQ(right(r.buf, 0, 1000), -1000);
    }
    // Without announcement audio the span keeps its length and stays silent.
    f.model.setAnnounce(nullptr);
    // With no announcement audio set, the span still counts its 2000 frames.
    Rendered r = render(f.model, 40, a, false, 75);
    EXPECT_EQ(r.counted, 2000u * 4);
    EXPECT_EQ(r.set, r.counted);
    EXPECT_TRUE(allZero(r.buf, 0, r.buf.size()));
}

TEST(Mixer, ShortSpansHaveShortOrNoFades) {
    const double c2 = std::sqrt(0.05); // a 2-frame fade's outer frame: 0.05^(1/2)
    struct Case {
        int64_t frames;
        std::vector<double> window;
    };
    // The expected windows: no fade for spans of up to 3 frames, and from 4 frames a 2-frame fade
    // whose outer frame is sqrt(0.05), about 0.2236, with the inner frame already at 1.
    const Case cases[] = {
        {0, {}}, {1, {1}}, {2, {1, 1}}, {3, {1, 1, 1}}, {4, {c2, 1, 1, c2}}, {5, {c2, 1, 1, 1, c2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        LessonFixture f(44100);
        f.makeSource(100, [](int64_t, int) { return int16_t(20000); });
        f.sentence();
        f.clause();
        f.phrase();
        const int32_t w = f.wordFrames(10, 10 + c.frames);
        Rendered r = render(f.model, 2, w, false, 0, 16);
        ASSERT_EQ(r.set, 16u + c.frames * 4);
        for (int64_t i = 0; i < c.frames; ++i) {
            // The expected sample is 20000 at half level times the window weight, so the first
            // frame of a 4-frame word is 20000 * 0.5 * 0.2236, about 2236.
            const int16_t want = static_cast<int16_t>(std::nearbyint(20000 * (0.5 * c.window[i])));
            EXPECT_EQ(left(r.buf, 16, i), want) << i;
            EXPECT_EQ(right(r.buf, 16, i), want) << i;
        }
        // Even a 0-frame word writes nothing before ofs or after its end.
        EXPECT_TRUE(allZero(r.buf, 0, 16));
        EXPECT_TRUE(allZero(r.buf, r.set, r.buf.size()));
    }
}

TEST(Mixer, OverlapModeAddsTheMonoSumToBothEars) {
    LessonFixture f(44100);
    // Unequal channels give the odd sum 4001, so the expected mono value has to be rounded.
    f.makeSource(4000, [](int64_t, int c) { return int16_t(c == 0 ? 1000 : 3001); });
    f.sentence();
    f.clause();
    f.phrase();
    const int32_t w = f.wordFrames(100, 1100);
    Rendered r = render(f.model, 2, w, true, 75);
    ASSERT_EQ(r.set, 1000u * 4); // direction 0: no delay
    // 0.5 * 1 * 4001 / 2 = 1000.25
    EXPECT_EQ(left(r.buf, 0, 500), 1000);
    EXPECT_EQ(right(r.buf, 0, 500), 1000);
    EXPECT_EQ(left(r.buf, 0, 0), 0);
}

TEST(Mixer, ADirectionDelaysTheFarEarAndLengthensTheElement) {
    // Two phrases of one clause spread over -90 .. +90 degrees.
    LessonFixture f(44100);
    f.makeSource(6000, [](int64_t i, int c) {
        if (i >= 3000) return int16_t(0); // the second phrase's word is silent
        return int16_t(c == 0 ? 1000 : 3000);
    });
    // Sentence angle 180, clause share 0 and phrase share 100: the two phrases are expected at -90
    // and +90 degrees, both starting with the clause.
    f.sentence(180, 0, 100);
    const int32_t cl = f.clause();
    f.phrase();
    f.wordFrames(0, 2000);
    f.phrase();
    f.wordFrames(3000, 5000);

    // Rendered at ov 100, so the full angles and the full stacking apply.
    Rendered r = render(f.model, 5, cl, true, 100);
    const svk::mix::MixLayout lay = svk::mix::overlapLayout(f.model, 5, cl);
    EXPECT_NEAR(lay.ph[0].Ang100, -90, 1e-9);
    EXPECT_NEAR(lay.ph[1].Ang100, 90, 1e-9);
    // Both phrases start together; each ends 26 frames late in one ear.
    ASSERT_EQ(r.set, (2000u + 26) * 4);
    const svk::mix::Direction d = svk::mix::directionCues(-90, 44100);
    // At -90 degrees k is -26, so the right ear lags by 26 frames, and its first 26 samples stay
    // zero.
    ASSERT_EQ(d.k, -26);
    for (int64_t i = 0; i < 26; ++i)
        ASSERT_EQ(right(r.buf, 0, i), 0) << i;
    const int64_t mid = 1000;
    // Only phrase 0 sounds, so frame 1000 holds its mono sum of 4000 at half level times each
    // ear's gain: about 0.5 * 1.4675 * 2000 = 1467.5 on the left, and about 532.5 on the right, 26
    // frames later.
    EXPECT_EQ(left(r.buf, 0, mid), std::nearbyint(0.5 * d.gL * 4000 / 2));
    EXPECT_EQ(right(r.buf, 0, mid + 26), std::nearbyint(0.5 * d.gR * 4000 / 2));
    EXPECT_GT(left(r.buf, 0, mid), 2 * right(r.buf, 0, mid + 26)); // louder on the near side
    // Phrase 1 is silent, so the 26 extra frames after frame 2000 carry nothing on the left.
    for (int64_t i = 2000; i < 2026; ++i)
        EXPECT_EQ(left(r.buf, 0, i), 0) << i;

    // At ov 0 the phrases follow each other with no direction at all.
    Rendered flat = render(f.model, 5, cl, true, 0);
    // At ov 0 the phrases follow each other: 2000 + 2000 frames with no delay, and frame 1000 is
    // plain mono, 0.5 * 4000 / 2 = 1000.
    EXPECT_EQ(flat.set, 4000u * 4);
    EXPECT_EQ(left(flat.buf, 0, mid), 1000);
    EXPECT_EQ(right(flat.buf, 0, mid), 1000);
}

TEST(Mixer, WorkedLayoutOfASentence) {
    LessonFixture f(44100);
    f.sentence(90, 30, 100);
    f.clause();
    const double lengths[] = {1.0, 0.6, 1.2};
    double t = 0;
    for (double len : lengths) {
        f.phrase();
        // Words are placed in seconds rather than whole frames, so the layout values below are
        // checked in seconds.
        f.word(t, t + len);
        t += len + 0.25; // pauses in the recording are dropped
    }
    f.clause();
    for (double len : lengths) {
        f.phrase();
        f.word(t, t + len);
        t += len + 0.25;
    }
    TDorBase& m = f.model;
    const svk::mix::MixLayout lay = svk::mix::overlapLayout(m, 6, 0);

    // Each clause's phrases have rising angles, and the second clause mirrors the first.
    const double ang[] = {-56.54, -10.38, 35.77, -35.77, 10.38, 56.54};
    // st0 is each phrase's start within its clause when the phrases follow each other: 0, then
    // 1.0, then 1.0 + 0.6. st100 is its start when stacked: phrase 1 (0.6 s) starts at 0.4, so it
    // ends with phrase 0 at 1.0, and phrase 2 starts with it.
    const double st0[] = {0, 1.0, 1.6}, st100[] = {0, 0.4, 0.4};
    for (int p = 0; p < 6; ++p) {
        SCOPED_TRACE(p);
        EXPECT_NEAR(lay.ph[p].Ang100, ang[p], 0.01);
        EXPECT_NEAR(lay.ph[p].STp0Cl, st0[p % 3], 1e-9);
        EXPECT_NEAR(lay.ph[p].STp100Cl, st100[p % 3], 1e-9);
        EXPECT_NEAR(lay.ph[p].WvcCl, lengths[p % 3], 1e-9);
    }
    // Stacked, the first clause lasts 1.6 s, because phrase 2 runs from 0.4 to 1.6.
    EXPECT_NEAR(lay.cl[0].Wvc100Sn, 1.6, 1e-9);
    // Clause 1 starts at 1.6 s when its phrases are stacked but the clauses are not, and at 1.0 +
    // 0.6 + 1.2 = 2.8 s when neither is.
    EXPECT_NEAR(lay.cl[1].Stc0p100Sn, 1.6, 1e-9);
    EXPECT_NEAR(lay.cl[1].STc0p0Sn, 2.8, 1e-9);
    // The second clause ends with the first, then slides back by 30 %:
    // 1.6 + (0 - 1.6) * 30 / 100.
    EXPECT_NEAR(lay.cl[1].STc100p100Sn, 1.12, 1e-9);

    // A clause element spreads its phrases over -hp .. +hp, with no clause offset.
    const svk::mix::MixLayout clause = svk::mix::overlapLayout(m, 5, 1);
    // In the sentence these phrases sit at -35.77, 10.38 and 56.54, that is 46.15 either side of
    // 10.38; as a clause element the 10.38 offset drops out.
    EXPECT_NEAR(clause.ph[3].Ang100, -46.15, 0.01);
    EXPECT_NEAR(clause.ph[4].Ang100, 0, 1e-9);
    EXPECT_NEAR(clause.ph[5].Ang100, 46.15, 0.01);

    // At ov 75 the first clause's phrases start at 0, 0.55 and 0.7 s: the last
    // one (1.2 s at +35.77 * 0.75 degrees, 15 frames of delay) ends the clause.
    const uint32_t end = m.MixCount(5, 0, true, 75, 0, false);
    // Start at 0.7 s, plus 1.2 s of sound, plus 15 frames of delay, in 4-byte frames; the
    // tolerance of 8 bytes allows two frames of rounding.
    const int64_t want = (std::llround(0.7 * 44100) + std::llround(1.2 * 44100) + 15) * 4;
    EXPECT_NEAR(static_cast<double>(end), static_cast<double>(want), 8);
}

TEST(Mixer, AtOverlapZeroWordsFollowEachOtherWithoutPauses) {
    LessonFixture f(44100);
    f.makeSource(20000, [](int64_t i, int c) { return noiseSample(i, c); });
    f.sentence();
    f.clause();
    f.phrase();
    f.wordFrames(100, 1100);
    f.phrase();
    f.wordFrames(3000, 3500);
    f.clause();
    f.phrase();
    const int32_t last = f.wordFrames(9000, 11000);
    // The whole sentence at ov 0 with ofs 40: the words follow each other in order.
    Rendered r = render(f.model, 6, 0, true, 0, 40);
    // Words 0 and 1 last 1000 and 500 frames, so their total in seconds converts to where word 2
    // should begin, with the recording's gaps between words dropped.
    const double before =
        (f.model.EWd()[0].Ed - f.model.EWd()[0].St) + (f.model.EWd()[1].Ed - f.model.EWd()[1].St);
    int64_t pos;
    ASSERT_TRUE(svk::mix::bytePos(before, 176400, 4, pos));
    // Expected end: ofs, the two earlier words, then word 2's 2000 frames.
    EXPECT_EQ(r.set, 40 + pos + 2000 * 4);
    // Each word is its own recording, faded at both ends, in both ears alike.
    for (int64_t i = 0; i < (r.set - 40) / 4; ++i)
        ASSERT_EQ(left(r.buf, 40, i), right(r.buf, 40, i)) << i;
    EXPECT_EQ(left(r.buf, 40, pos / 4), 0); // the last word fades in from zero
    (void)last;
}

TEST(Mixer, WordCollocationAndPhraseIgnoreTheOverlapPercentage) {
    // Words 0 and 1 share a collocation but lie 500 frames apart in the recording.
    LessonFixture f = [] {
        LessonFixture l(22050);
        l.makeSource(20000, [](int64_t i, int c) { return noiseSample(i, c); });
        l.sentence(90, 30, 100);
        l.clause();
        l.phrase();
        l.collocation();
        l.wordFrames(100, 2000, true);
        l.wordFrames(2500, 4000, true);
        l.phrase();
        l.wordFrames(5000, 6000);
        return l;
    }();
    // Words, collocations and phrases rendered at ov 0 and at ov 100 must match byte for byte.
    for (int32_t tp : {2, 3, 4}) {
        Rendered a = render(f.model, tp, 0, true, 0);
        Rendered b = render(f.model, tp, 0, true, 100);
        EXPECT_EQ(a.set, b.set) << tp;
        EXPECT_EQ(a.buf, b.buf) << tp;
    }
    // The collocation joins its two words: 1900 + 1500 frames, no pause.
    EXPECT_EQ(render(f.model, 3, 0, true, 50).set, (1900u + 1500) * 4);
}

TEST(Mixer, WordsMixOneAfterAnotherWithSaturation) {
    // Two phrases of equal length, fully stacked, no directions, gain 2: the
    // first word clips at 32767 before the second pulls it down again.
    LessonFixture f(44100);
    // Overlap mode takes gain times the mean of the channels: the first word gives 2 * 32767 =
    // 65534, which clips to 32767, then the second adds 2 * -10000 = -20000, leaving 12767.
    f.makeSource(6000, [](int64_t i, int) { return int16_t(i < 3000 ? 32767 : -10000); });
    f.model.DorSigEx = 2;
    // Angle 0 and clause share 0 put both phrases at direction 0 with no delay, so both ears get
    // the same values.
    f.sentence(0, 0, 100);
    const int32_t cl = f.clause();
    f.phrase();
    f.wordFrames(0, 2000);
    f.phrase();
    f.wordFrames(3000, 5000);
    Rendered r = render(f.model, 5, cl, true, 100);
    ASSERT_EQ(r.set, 2000u * 4);
    EXPECT_EQ(left(r.buf, 0, 1000), 32767 - 20000);
    EXPECT_EQ(right(r.buf, 0, 1000), 32767 - 20000);

    // Elements laid over each other in the buffer clip both ways.
    LessonFixture g(44100);
    g.makeSource(3000, [](int64_t, int c) { return int16_t(c == 0 ? 30000 : -30000); });
    g.model.DorSigEx = 1;
    g.sentence();
    g.clause();
    g.phrase();
    const int32_t w = g.wordFrames(0, 2000);
    // MixSet run twice into one buffer adds the word twice: 30000 + 30000 clips to 32767, and
    // -30000 twice clips to -32768.
    std::vector<char> buf(g.model.MixCount(2, w, false, 0, 0, false), 0);
    g.model.MixSet(2, w, false, 0, buf.data(), 0, false);
    g.model.MixSet(2, w, false, 0, buf.data(), 0, false);
    EXPECT_EQ(left(buf, 0, 1000), 32767);
    EXPECT_EQ(right(buf, 0, 1000), -32768);
}

TEST(Mixer, SpansAndSharesThatDoNotFitAddNothingUnsafe) {
    struct Case {
        const char* name;
        void (*spoil)(LessonFixture&);
        int32_t tp, no;
        bool fg;
        double ov;
        // Empty: only ofs is returned. Failed: 0 is returned. Silent: a length past ofs with every
        // byte zero. Sounds: a length past ofs with some nonzero byte after ofs.
        enum { Empty, Sounds, Silent, Failed } expect;
    };
    const Case cases[] = {
        {"word before the recording", [](LessonFixture& f) { f.model.EWd()[0].St = -0.5; }, 2, 0,
         false, 0, Case::Sounds},
        {"word before the recording, overlapped",
         [](LessonFixture& f) { f.model.EWd()[0].St = -0.5; }, 6, 0, true, 75, Case::Sounds},
        // Within a second past the 2 s recording: played, the missing part silent.
        {"word past the end", [](LessonFixture& f) { f.model.EWd()[2].Ed = 2.8; }, 2, 2, false, 0,
         Case::Sounds},
        {"word past the end, overlapped", [](LessonFixture& f) { f.model.EWd()[2].Ed = 2.8; }, 5, 0,
         true, 75, Case::Sounds},
        // Far longer than the recording: refused before anything is laid out.
        {"word far past the end", [](LessonFixture& f) { f.model.EWd()[2].Ed = 50; }, 2, 2, false,
         0, Case::Failed},
        {"word far past the end, overlapped", [](LessonFixture& f) { f.model.EWd()[2].Ed = 50; }, 5,
         0, true, 75, Case::Failed},
        {"word wholly past the end",
         [](LessonFixture& f) { f.model.EWd()[2].St = 40, f.model.EWd()[2].Ed = 41; }, 2, 2, true,
         0, Case::Silent},
        {"end before start", [](LessonFixture& f) { f.model.EWd()[1].Ed = 0; }, 2, 1, false, 0,
         Case::Empty},
        {"end before start, overlapped", [](LessonFixture& f) { f.model.EWd()[1].Ed = 0; }, 6, 0,
         true, 50, Case::Sounds},
        {"announcement past its audio", [](LessonFixture& f) { f.model.Anc[0].Ed = 0.9; }, 40, 0,
         false, 0, Case::Sounds},
        {"announcement far past its audio", [](LessonFixture& f) { f.model.Anc[0].Ed = 9; }, 40, 0,
         false, 0, Case::Failed},
        {"announcement before its audio", [](LessonFixture& f) { f.model.Anc[0].St = -0.5; }, 40, 0,
         true, 0, Case::Sounds},
        {"no shares",
         [](LessonFixture& f) { f.model.ESn()[0].ClOvEd = f.model.ESn()[0].PhOvEd = 0; }, 6, 0,
         true, 75, Case::Empty},
        {"no shares, word",
         [](LessonFixture& f) { f.model.ESn()[0].ClOvEd = 0, f.model.ESn()[0].PhOvEd = 0; }, 2, 0,
         true, 75, Case::Empty},
        {"clause without phrases",
         [](LessonFixture& f) { f.model.ECl()[1].PhL() = 5, f.model.ECl()[1].PhH() = 4; }, 6, 0,
         true, 75, Case::Sounds},
        {"child range past the table", [](LessonFixture& f) { f.model.ECl()[1].PhH() = 99; }, 6, 0,
         true, 75, Case::Sounds},
        {"parent number outside its table", [](LessonFixture& f) { f.model.EWd()[0].PhNo() = 77; },
         2, 0, true, 75, Case::Empty},
        {"element number outside its table", [](LessonFixture&) {}, 2, 99, true, 75, Case::Empty},
        {"negative element number", [](LessonFixture&) {}, 4, -1, false, 75, Case::Empty},
        {"type without samples", [](LessonFixture&) {}, 7, 0, true, 75, Case::Empty},
        {"overlap far beyond 100", [](LessonFixture&) {}, 6, 0, true, 400, Case::Sounds},
        {"overlap not a number", [](LessonFixture&) {}, 6, 0, true, std::nan(""), Case::Failed},
        {"time not a number", [](LessonFixture& f) { f.model.EWd()[3].St = std::nan(""); }, 6, 0,
         true, 75, Case::Failed},
        {"time beyond any buffer", [](LessonFixture& f) { f.model.EWd()[3].Ed = 1e12; }, 2, 3,
         false, 75, Case::Failed},
        {"gain not a number", [](LessonFixture& f) { f.model.DorSigEx = std::nan(""); }, 6, 0,
         false, 75, Case::Silent},
        {"huge gain", [](LessonFixture& f) { f.model.DorSigEx = 1e300; }, 6, 0, true, 75,
         Case::Sounds},
        {"huge fade", [](LessonFixture& f) { f.model.DorTrpz = 1e30; }, 6, 0, true, 75,
         Case::Sounds},
        {"frames of 3 bytes", [](LessonFixture& f) { f.model.getDataFormat.nBlockAlign = 3; }, 2, 0,
         false, 75, Case::Failed},
        {"no recording",
         [](LessonFixture& f) { f.model.setSource(f.model.getDataFormat, nullptr); }, 6, 0, true,
         75, Case::Silent},
    };
    // Every case is rendered at ofs 400, so writes before the start are checked too.
    const uint32_t ofs = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh lesson, so spoil changes only its own copy.
        LessonFixture f = smallLesson();
        c.spoil(f);
        Rendered r = render(f.model, c.tp, c.no, c.fg, c.ov, ofs);
        // Whatever the outcome, count and set agree, and nothing lands outside the span from ofs
        // to the counted end.
        EXPECT_EQ(r.counted, r.set);
        EXPECT_TRUE(allZero(r.buf, 0, ofs));
        EXPECT_TRUE(allZero(r.buf, r.counted, r.buf.size()));
        switch (c.expect) {
        case Case::Empty:
            EXPECT_EQ(r.set, ofs);
            break;
        case Case::Failed:
            EXPECT_EQ(r.set, 0u);
            break;
        case Case::Silent:
            EXPECT_GT(r.set, ofs);
            EXPECT_TRUE(allZero(r.buf, 0, r.buf.size()));
            break;
        case Case::Sounds:
            EXPECT_GT(r.set, ofs);
            EXPECT_FALSE(allZero(r.buf, ofs, r.set));
            break;
        }
        // A refused or empty element also leaves every byte of the buffer zero, including the
        // bytes after ofs.
        if (c.expect == Case::Failed || c.expect == Case::Empty) {
            EXPECT_TRUE(allZero(r.buf, 0, r.buf.size()));
        }
    }
}

TEST(Mixer, EverySampleValueRoundsHalfToEvenAndClips) {
    // A word holding every 16-bit value on the left and a scrambled partner on
    // the right, so that the mono sums cover their range too.
    const int64_t frames = 65536 + 200;
    LessonFixture f(44100);
    f.makeSource(frames, [](int64_t i, int c) {
        // Frame 100 gets k = 32768, which becomes -32768, so frames 100 to 65635 hold every 16-bit
        // value once; multiplying by the odd 40503 modulo 65536 is a one-to-one mapping, so the
        // right channel covers them all too.
        const int64_t k = (i + 32668) & 0xFFFF;
        return static_cast<int16_t>(c == 0 ? k : (k * 40503) & 0xFFFF);
    });
    f.sentence();
    f.clause();
    f.phrase();
    const int32_t w = f.wordFrames(0, frames);
    // Clamps an already rounded double into the int16 range.
    auto clip = [](double x) { return static_cast<int16_t>(std::clamp(x, -32768.0, 32767.0)); };
    // The gains include fractions that are not powers of two and a negative value, so rounding of
    // halves and clipping at both limits are both exercised.
    for (double gain : {0.5, 0.25, 0.3, 0.7, 1.0, 3.0, -0.5}) {
        SCOPED_TRACE(gain);
        f.model.DorSigEx = gain;
        Rendered plain = render(f.model, 2, w, false, 0);
        Rendered over = render(f.model, 2, w, true, 0);
        ASSERT_EQ(plain.set, frames * 4);
        ASSERT_EQ(over.set, frames * 4);
        // Reports are capped at 5 per gain, so a broken rule does not flood the output.
        int bad = 0;
        for (int64_t i = 50; i < frames - 50 && bad < 5; ++i) {
            const int16_t l = f.source[2 * i], r = f.source[2 * i + 1];
            // Gain times the mean of the two channels, rounded by nearbyint, which rounds halves
            // to even in the default rounding mode.
            const double mono = std::nearbyint(gain * 1.0 * (l + r) / 2);
            const bool ok = left(plain.buf, 0, i) == clip(std::nearbyint(l * gain)) &&
                            right(plain.buf, 0, i) == clip(std::nearbyint(r * gain)) &&
                            left(over.buf, 0, i) == clip(mono) &&
                            right(over.buf, 0, i) == clip(mono);
            if (!ok) {
                ++bad;
                ADD_FAILURE() << "frame " << i << " (" << l << ", " << r << ")";
            }
        }
    }
}

// A sound longer than its recording (plus a second), or than ten minutes with
// no recording loaded, is refused by the count itself, before any caller
// allocates: 0, and MixRefusal names the element and the length.
TEST(MixerLimits, LongSoundsAreRefusedByTheCount) {
    LessonFixture f = smallLesson();
    // 24000 s in a 2 s recording is far past the one-second allowance.
    f.model.EWd()[1].Ed = 24000; // a word "lasting" 24000 s in a 2 s recording
    for (const bool fg : {false, true}) {
        SCOPED_TRACE(fg);
        // Both modes must refuse at count time, and MixSet with a null buffer must also return 0
        // instead of writing.
        EXPECT_EQ(f.model.MixCount(kTypeWord, 1, fg, 50, 0, false), 0u);
        EXPECT_NE(f.model.MixRefusal.find("word 1 (type 2) would sound"), std::string::npos)
            << f.model.MixRefusal;
        EXPECT_EQ(f.model.MixSet(kTypeWord, 1, fg, 50, nullptr, 0, false), 0u);
        EXPECT_FALSE(f.model.MixRefusal.empty());
    }
    // The next element is fine, and the refusal is gone.
    EXPECT_GT(f.model.MixCount(kTypeWord, 0, false, 0, 0, false), 0u);
    EXPECT_TRUE(f.model.MixRefusal.empty());
    // Without a recording only the ten minutes count.
    f.model.setSource(f.model.getDataFormat, nullptr, 0);
    f.model.EWd()[1].Ed = 500;
    EXPECT_GT(f.model.MixCount(kTypeWord, 1, false, 0, 0, false), 0u);
    f.model.EWd()[1].Ed = 700;
    EXPECT_EQ(f.model.MixCount(kTypeWord, 1, false, 0, 0, false), 0u);
    EXPECT_NE(f.model.MixRefusal.find("at most 600.000 s"), std::string::npos)
        << f.model.MixRefusal;
}
