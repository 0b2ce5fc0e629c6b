// The rhythm of a take from its word times, as a table: the model itself
// late, a faster or slower reading, readings that drop or add the model's
// pauses, a word said early against the rhythm, words not heard; and the
// input's level on made-up takes.
#include "takecompare/Rhythm.h"
#include "takecompare/InputLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace svk::takes;

namespace {

// Six words with a half-second pause before the fourth: start, end (s).
const std::vector<std::pair<double, double>> kModel = {{0.30, 0.55}, {0.60, 0.95}, {1.00, 1.30},
                                                       {1.80, 2.10}, {2.15, 2.60}, {2.65, 3.10}};

// The model's words, each heard in the take at take(start) .. take(end).
std::vector<WordTiming> takeOf(const std::function<double(int, double)>& at) {
    std::vector<WordTiming> words;
    for (size_t i = 0; i < kModel.size(); ++i) {
        WordTiming w;
        w.text = "w" + std::to_string(i);
        w.modelStart = w.referenceStart = kModel[i].first;
        w.modelEnd = kModel[i].second;
        w.heard = true;
        w.takeStart = at(int(i), kModel[i].first);
        w.takeEnd = at(int(i), kModel[i].second);
        w.offsetMs = (w.takeStart - w.modelStart) * 1000;
        words.push_back(w);
    }
    return words;
}

// The same reading without the pause before the fourth word.
double withoutPause(int i, double t) {
    return 0.4 + (i >= 3 ? t - 0.5 : t);
}

// A pause of 0.6 s added before the sixth word.
double withAddedPause(int i, double t) {
    return 0.4 + (i >= 5 ? t + 0.6 : t);
}

struct Case {
    const char* name;
    std::function<double(int, double)> at;
    double delayMs, speed, rhythmAtMost;
    int missed, added;
    bool kept;
};

} // namespace

TEST(Rhythm, TheDelayIsTakenOutThenTheTempoAndThePausesAreRead) {
    const Case cases[] = {
        {"the model itself 0.4 s late", [](int, double t) { return t + 0.4; }, 400, 1.0, 1, 0, 0,
         true},
        {"on time", [](int, double t) { return t; }, 0, 1.0, 1, 0, 0, true},
        {"1.25 times faster, 0.3 s late",
         [](int, double t) { return 0.3 + 0.3 + (t - 0.3) / 1.25; }, 300, 1.25, 1, 0, 0, true},
        {"slower by a third", [](int, double t) { return 0.3 + (t - 0.3) * 1.5; }, 0, 1 / 1.5, 1, 0,
         0, true},
        {"without the model's pause", withoutPause, 400, -1, 400, 1, 0, false},
        {"with a pause of its own", withAddedPause, 400, -1, 400, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto words = takeOf(c.at);
        const RhythmSummary r = measureRhythm(words);
        ASSERT_TRUE(r.valid);
        EXPECT_NEAR(r.startDelayMs, c.delayMs, 1);
        if (c.speed > 0) {
            EXPECT_NEAR(r.speedRatio, c.speed, 0.01);
        }
        EXPECT_LE(r.rhythmMs, c.rhythmAtMost);
        EXPECT_EQ(r.missedPauses, c.missed);
        EXPECT_EQ(r.addedPauses, c.added);
        EXPECT_EQ(r.rhythmKept(), c.kept);
        if (c.kept) {
            for (const auto& w : words) {
                EXPECT_NEAR(w.rhythmMs, 0, 1) << w.text;
                EXPECT_NEAR(w.lengthRatio, 1, 0.01) << w.text;
            }
            EXPECT_TRUE(r.hasCorrelation);
            EXPECT_NEAR(r.lengthCorrelation, 1, 1e-6);
        }
    }
}

TEST(Rhythm, APauseIsMarkedOnTheWordAfterIt) {
    auto dropped = takeOf(withoutPause);
    measureRhythm(dropped);
    auto added = takeOf(withAddedPause);
    measureRhythm(added);
    for (size_t i = 0; i < kModel.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dropped[i].pauseBefore,
                  i == 3 ? WordTiming::Pause::MissedModels : WordTiming::Pause::None);
        EXPECT_EQ(added[i].pauseBefore,
                  i == 5 ? WordTiming::Pause::Added : WordTiming::Pause::None);
    }
    EXPECT_NEAR(dropped[3].modelPauseMs, 500, 1);
    EXPECT_NEAR(dropped[3].takePauseMs, 0, 1);
    EXPECT_NEAR(added[5].takePauseMs, 650, 1);
}

TEST(Rhythm, OneWordEarlyStandsOutAgainstTheRest) {
    auto words = takeOf([](int i, double t) { return t + 0.4 - (i == 2 ? 0.15 : 0); });
    const RhythmSummary r = measureRhythm(words);
    EXPECT_LT(words[2].rhythmMs, -100);
    for (const int i : {1, 3, 4, 5})
        EXPECT_LT(std::abs(words[size_t(i)].rhythmMs), 40) << i;
    EXPECT_GT(r.rhythmMs, 20);
}

TEST(Rhythm, WordsNotHeardTakePartInNothing) {
    // The first word missed: the delay is the second's; a missed word
    // between two others hides the pause before it.
    auto words = takeOf([](int, double t) { return t + 0.4; });
    words[0].heard = false;
    words[3].heard = false;
    words[4].takeStart -= 0.3;
    words[4].takeEnd -= 0.3;
    const RhythmSummary r = measureRhythm(words);
    EXPECT_NEAR(r.startDelayMs, 400, 1);
    EXPECT_EQ(words[0].rhythmMs, 0);
    EXPECT_EQ(words[4].pauseBefore, WordTiming::Pause::None);

    auto one = takeOf([](int, double t) { return t + 0.2; });
    for (size_t i = 1; i < one.size(); ++i)
        one[i].heard = false;
    const RhythmSummary single = measureRhythm(one);
    EXPECT_TRUE(single.hasDelay);
    EXPECT_NEAR(single.startDelayMs, 200, 1);
    EXPECT_FALSE(single.valid);

    auto none = takeOf([](int, double t) { return t; });
    for (auto& w : none)
        w.heard = false;
    EXPECT_FALSE(measureRhythm(none).hasDelay);
}

TEST(InputLevel, QuietLoudAndClippedTakes) {
    const int rate = 16000;
    auto tone = [&](double amplitude) {
        std::vector<int16_t> x(rate);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] =
                int16_t(std::lround(std::clamp(amplitude * std::sin(i * 0.1), -1.0, 1.0) * 32767));
        return x;
    };
    struct Row {
        const char* name;
        double amplitude;
        InputLevel::Verdict verdict;
        double speechDb;
    } rows[] = {
        {"-50 dBFS", 0.00316, InputLevel::Verdict::TooQuiet, -53},
        {"-12 dBFS", 0.25, InputLevel::Verdict::Ok, -15},
        {"driven far past full scale", 4.0, InputLevel::Verdict::Clipped, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const InputLevel l = measureLevel(tone(r.amplitude), rate);
        EXPECT_EQ(l.verdict, r.verdict);
        EXPECT_NEAR(l.speechDb, r.speechDb, 1.5);
    }
    // Silence is as quiet as it gets; no sound at all is no level.
    EXPECT_EQ(measureLevel(std::vector<int16_t>(rate, 0), rate).verdict,
              InputLevel::Verdict::TooQuiet);
    EXPECT_EQ(measureLevel({}, rate).speechDb, -120);
}
