// Speech no text covers: stretches of sound outside every aligned word,
// long enough to warn about, found on a made-up recording of noise bursts.
#include "align/Aligner.h"

#include <gtest/gtest.h>

#include <random>

using svk::align::SentenceAlignment;
using svk::align::TimeSpan;
using svk::align::TokenTime;

namespace {

// 6 s: a faint hiss, with loud bursts at 0.5-1.5 s, 2.5-4.2 s (a 0.2 s
// pause at 3.2 s inside) and 5.0-5.5 s.
std::vector<int16_t> bursts() {
    const int rate = svk::align::kAlignRate;
    std::vector<int16_t> x(6 * rate);
    std::mt19937 rng(3);
    std::normal_distribution<double> hiss(0, 20), loud(0, 3000);
    auto inBurst = [](double t) {
        return (t >= 0.5 && t < 1.5) || (t >= 2.5 && t < 4.2 && !(t >= 3.2 && t < 3.4)) ||
               (t >= 5.0 && t < 5.5);
    };
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<int16_t>(inBurst(static_cast<double>(i) / rate) ? loud(rng) : hiss(rng));
    return x;
}

SentenceAlignment words(std::vector<TokenTime> t) {
    SentenceAlignment a;
    a.tokens = std::move(t);
    return a;
}

} // namespace

TEST(UncoveredSpeech, ListsLongSoundOutsideEveryWord) {
    const auto audio = bursts();
    struct Case {
        const char* what;
        std::vector<SentenceAlignment> aligned;
        std::vector<TimeSpan> expected;
    };
    const Case cases[] = {
        {"the second burst has no text; the short third one is under a second",
         {words({{0.5, 1.0}, {1.0, 1.5}})},
         {{2.5, 4.2}}},
        {"every burst covered",
         {words({{0.5, 1.5}}), words({{2.5, 3.2}, {3.4, 4.2}}), words({{5.0, 5.5}})},
         {}},
        {"a sentence not found covers nothing",
         {words({{-1, -1}, {-1, -1}})},
         {{0.5, 1.5}, {2.5, 4.2}}},
        {"words that cover half the burst leave the rest, still over a second",
         {words({{0.5, 1.5}}), words({{2.5, 2.9}})},
         {{3.16, 4.2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = svk::align::uncoveredSpeech(audio, c.aligned);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].start, c.expected[i].start, 0.05);
            EXPECT_NEAR(got[i].end, c.expected[i].end, 0.05);
        }
    }
}
