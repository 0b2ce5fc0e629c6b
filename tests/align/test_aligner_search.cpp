// Where the aligner searches: sentences with subtitle cues near their cues
// (a wrong cue refused there without moving the others, no word taken from
// the music before a sentence), long silence passed
// over with the progress moving and the search stopping where no speech is
// left, and the speech-to-noise level it measures.
#include "NoiseMix.h"
#include "align/Aligner.h"
#include "builder/Speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace svk::align;

namespace {

constexpr int kRate = kAlignRate;

bool haveFestival() {
    return std::system("festival --version >/dev/null 2>&1") == 0 &&
           fs::exists("/usr/share/festival/voices/us/cmu_us_slt_arctic_hts");
}

const std::vector<std::string> kTexts = {
    "The morning train was crowded with students.",
    "She found a seat near the window and opened her book.",
    "A small boy across the aisle was counting the stations.",
};

struct Placed {
    std::vector<int16_t> audio;
    std::vector<std::pair<double, double>> truth; // each sentence's first start and last end
};

// The sentences spoken at the given seconds, silence (or a faint hiss)
// between them, the recording `seconds` long.
Placed place(const std::vector<double>& at, double seconds, double hiss = 0) {
    static const auto spoken = svk::build::synthesize(kTexts, kRate);
    Placed p;
    p.audio.assign(static_cast<size_t>(seconds * kRate), 0);
    for (size_t s = 0; s < at.size(); ++s) {
        const auto from = static_cast<size_t>(at[s] * kRate);
        const auto& x = spoken[s].samples;
        for (size_t i = 0; i < x.size() && from + i < p.audio.size(); ++i)
            p.audio[from + i] = x[i];
        p.truth.push_back(
            {at[s] + spoken[s].tokens.front().start, at[s] + spoken[s].tokens.back().end});
    }
    std::mt19937 rng(9);
    std::normal_distribution<double> n(0, 1);
    if (hiss > 0)
        for (auto& v : p.audio)
            v = static_cast<int16_t>(std::clamp(v + hiss * n(rng), -32768.0, 32767.0));
    return p;
}

// Every sentence `ok` (found, matched) where it was placed.
void expectInPlace(const std::vector<SentenceAlignment>& out, const Placed& p,
                   bool SentenceAlignment::*ok) {
    ASSERT_EQ(out.size(), p.truth.size());
    for (size_t s = 0; s < out.size(); ++s) {
        SCOPED_TRACE("sentence " + std::to_string(s + 1));
        EXPECT_TRUE(out[s].*ok);
        EXPECT_NEAR(out[s].start, p.truth[s].first, 0.1);
        EXPECT_NEAR(out[s].end, p.truth[s].second, 0.1);
    }
}

class Search : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveFestival()) GTEST_SKIP() << "festival with the HTS voice is not installed";
    }
    // The sentences of kTexts (and `more` made-up ones after them) with
    // their cues; a lexicon for them.
    std::vector<AlignSentence> sentences(const std::vector<std::pair<double, double>>& cues,
                                         const std::vector<std::string>& more = {}) {
        std::vector<std::string> texts = kTexts;
        texts.insert(texts.end(), more.begin(), more.end());
        std::vector<AlignSentence> out;
        std::set<std::string> vocabulary;
        for (size_t s = 0; s < texts.size(); ++s) {
            AlignSentence a;
            std::istringstream in(texts[s]);
            for (std::string w; in >> w;) {
                auto forms = spokenForms(w);
                for (const auto& f : forms)
                    vocabulary.insert(f.begin(), f.end());
                a.tokens.push_back({forms});
            }
            if (s < cues.size()) {
                a.cueStart = cues[s].first;
                a.cueEnd = cues[s].second;
            }
            out.push_back(a);
        }
        lexicon_ = lookUpWords(vocabulary, defaultDictionaryPath());
        return out;
    }
    // kTexts aligned to the audio with their cues.
    std::vector<SentenceAlignment>
    alignWithCues(const std::vector<int16_t>& audio,
                  const std::vector<std::pair<double, double>>& cues) {
        const auto in = sentences(cues);
        Aligner aligner(lexicon_);
        return aligner.align(audio, in);
    }
    Lexicon lexicon_;
};

} // namespace

TEST_F(Search, SentencesAreFoundNearTheirCuesAndAWrongCueStaysLocal) {
    // Long stretches of hiss between the sentences, which the text does not
    // cover; the second sentence's cue is 25 s late in the second case.
    const Placed p = place({2.0, 40.0, 75.0}, 90.0, 30);
    struct Case {
        const char* name;
        double secondCueShift;
        bool secondMatched;
    };
    for (const Case c : {Case{"right cues", 0.3, true}, Case{"one cue 25 s late", 25.0, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<double, double>> cues = p.truth;
        cues[0].first -= 0.4;
        cues[2].second += 0.3;
        cues[1].first += c.secondCueShift;
        cues[1].second += c.secondCueShift;
        const auto out = alignWithCues(p.audio, cues);
        ASSERT_EQ(out.size(), 3u);
        for (size_t s = 0; s < 3; ++s) {
            SCOPED_TRACE("sentence " + std::to_string(s + 1));
            if (s == 1 && !c.secondMatched) {
                EXPECT_FALSE(out[s].matched) << "placed at " << out[s].start;
                continue;
            }
            EXPECT_TRUE(out[s].matched);
            EXPECT_NEAR(out[s].start, p.truth[s].first, 0.1);
            EXPECT_NEAR(out[s].end, p.truth[s].second, 0.1);
        }
    }
}

// Loud noise can flatten the right path's scores until the search's beams
// lose it and nothing reaches the grammar's end. Beams made that narrow
// here lose it in any recording: the window is searched again with wide
// ones, and every sentence is still found in its place.
TEST_F(Search, AWindowTheSearchLosesIsSearchedAgain) {
    const Placed p = place({0.5, 4.5, 9.0}, 13.0, 30);
    ::setenv("SVK_ALIGN_PSARGS", "-beam 0.1 -pbeam 0.1 -wbeam 0.1", 1);
    const auto out = alignWithCues(p.audio, {});
    ::unsetenv("SVK_ALIGN_PSARGS");
    expectInPlace(out, p, &SentenceAlignment::found);
}

TEST_F(Search, NoWordIsPlacedInTheMusicBeforeItsSentence) {
    // A music intro (a chord a second, fading) up to 4 s, a second of
    // faint hiss, then the sentences; each cue a little early, so the
    // search starts in the music, where the first word would fit.
    Placed p = place({5.0, 10.0, 15.0}, 20.0, 60);
    for (size_t i = 0; i < 4 * static_cast<size_t>(kRate); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0;
        for (const double f : {261.6, 329.6, 392.0, 523.3})
            for (int h = 1; h <= 3; ++h)
                v += std::sin(2 * std::numbers::pi * f * h * t) / h;
        p.audio[i] += static_cast<int16_t>(v * std::exp(-2.5 * (t - std::floor(t))) * 5000 / 6);
    }
    std::vector<std::pair<double, double>> cues = p.truth;
    for (auto& c : cues) {
        c.first -= 0.25;
        c.second += 0.2;
    }
    expectInPlace(alignWithCues(p.audio, cues), p, &SentenceAlignment::matched);
}

TEST_F(Search, LongSilencePassesOverAndTheSearchStopsWhereNoSpeechIsLeft) {
    // Two sentences, then ten minutes of silence where the text goes on.
    const Placed p = place({1.0, 20.0}, 620.0);
    const auto in = sentences({}, {"Outside the fields were still covered with frost.",
                                   "His mother smiled and handed him an apple.",
                                   "The conductor walked slowly through the train."});
    Aligner aligner(lexicon_);
    std::vector<double> ticks;
    const auto out = aligner.align(p.audio, in, [&](double f) { ticks.push_back(f); });
    ASSERT_EQ(out.size(), 6u);
    EXPECT_TRUE(out[0].matched);
    EXPECT_NEAR(out[1].start, p.truth[1].first, 0.1);
    EXPECT_TRUE(out[1].matched);
    EXPECT_FALSE(out[2].found);
    for (size_t s = 3; s < 6; ++s) {
        EXPECT_FALSE(out[s].found);
        EXPECT_TRUE(out[s].noSpeech) << "sentence " << s + 1;
    }
    ASSERT_FALSE(ticks.empty());
    EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
    // The silence was passed over, not left at the first sentences' place.
    EXPECT_GT(ticks.back(), 0.2);
}

// Noise of unit power: pink (Kellet's filter over white) or babble (six
// talkers of other sentences at other offsets, which come and go with
// their syllables and pauses).
std::vector<double> unitNoise(const std::string& kind, size_t n) {
    std::vector<double> v(n);
    if (kind == "pink") {
        v = svk::align::noisemix::pinkNoise(n, 5);
    } else {
        static const auto others =
            svk::build::synthesize({"Our sponsor today makes comfortable shoes for walking.",
                                    "The weather will be cloudy tomorrow with light showers.",
                                    "Fresh vegetables are half price at the market on Saturday."},
                                   kRate);
        std::vector<int16_t> talk;
        for (const auto& o : others) {
            talk.insert(talk.end(), o.samples.begin(), o.samples.end());
            talk.resize(talk.size() + kRate / 10, 0);
        }
        for (size_t t = 0; t < 6; ++t)
            for (size_t i = 0; i < n; ++i)
                v[i] += talk[(i + t * talk.size() / 6 + t * 997) % talk.size()];
    }
    double p = 0;
    for (const double s : v)
        p += s * s;
    p = std::max(p / static_cast<double>(n), 1e-12);
    for (auto& s : v)
        s /= std::sqrt(p);
    return v;
}

TEST(SpeechToNoise, MeasuresTheLevelNoiseWasMixedAt) {
    if (!haveFestival()) GTEST_SKIP() << "festival with the HTS voice is not installed";
    const Placed clean = place({0.5, 5.0, 10.0}, 14.0);
    EXPECT_EQ(speechToNoiseDb(clean.audio), kNoNoiseDb);
    for (const double db : {25.0, 15.0, 10.0, 5.0, 0.0}) {
        SCOPED_TRACE(std::to_string(db) + " dB");
        auto x = clean.audio;
        svk::align::noisemix::addWhiteNoise(x, db, 4);
        // At 0 dB the weakest sounds drown and the rest measures a little high.
        if (db > 0) {
            EXPECT_NEAR(speechToNoiseDb(x), db, 3.0);
        } else {
            EXPECT_LT(speechToNoiseDb(x), 5.0);
        }
    }
    // Other voices' noise is as loud as steady noise of the same power,
    // though its quietest moments are far quieter: at 5 dB it is below the
    // level the words need.
    for (const std::string kind : {"pink", "babble"})
        for (const double db : {15.0, 10.0, 5.0}) {
            SCOPED_TRACE(kind + " " + std::to_string(db) + " dB");
            auto x = clean.audio;
            const auto noise = unitNoise(kind, x.size());
            const double sigma =
                std::sqrt(svk::align::noisemix::speechPower(x) / std::pow(10.0, db / 10));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = static_cast<int16_t>(std::clamp(x[i] + sigma * noise[i], -32768.0, 32767.0));
            // Below the level the words need, the weakest sounds drown and
            // the rest measures high, but still below it.
            if (db >= kNoisySnrDb) {
                EXPECT_NEAR(speechToNoiseDb(x), db, 3.0);
            } else {
                EXPECT_LT(speechToNoiseDb(x), kNoisySnrDb);
            }
        }
}
