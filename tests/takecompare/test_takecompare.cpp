// Comparing a take with the model: pitch on a known tone, the time warp on a
// delayed and a slowed copy, and the words' timing on takes made from a
// festival voice (its own word times as the model's): a delayed copy, silence
// and noise, a take without its last word, another voice, another sentence.
#include "takecompare/TakeAnalysis.h"
#include "takecompare/TakeTiming.h"

#include "builder/Speech.h"
#include "align/AudioSource.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>

namespace fs = std::filesystem;
using namespace svk::takes;

namespace {

constexpr int kRate = 22050;

bool haveFestival() {
    return std::system("festival --version >/dev/null 2>&1") == 0 &&
           fs::exists("/usr/share/festival/voices/us/cmu_us_slt_arctic_hts");
}

struct Spoken {
    std::vector<int16_t> samples; // at kRate
    std::vector<ModelWord> words;
};

// One sentence from a festival voice, with 0.3 s of silence before it and
// 0.5 s after it; the words' times are the synthesizer's own.
Spoken speak(const std::string& text, const std::string& voice = "cmu_us_slt_arctic_hts") {
    auto out = svk::build::synthesize({text}, kRate, voice).front();
    Spoken s;
    const size_t lead = static_cast<size_t>(0.3 * kRate);
    s.samples.assign(lead, 0);
    s.samples.insert(s.samples.end(), out.samples.begin(), out.samples.end());
    s.samples.resize(s.samples.size() + static_cast<size_t>(0.5 * kRate), 0);
    for (const auto& t : out.tokens)
        s.words.push_back({t.name, t.start + 0.3, t.end + 0.3});
    return s;
}

std::vector<int16_t> delayed(const std::vector<int16_t>& x, double seconds) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * kRate), 0);
    out.insert(out.end(), x.begin(), x.end());
    return out;
}

std::vector<float> at16k(const std::vector<int16_t>& x) {
    return toAnalysisRate(x, kRate);
}

const char* kSentence = "The morning train was crowded with students and office workers.";

// The recognizer is loaded once for all the timing cases.
WordTimer& timer() {
    static WordTimer t;
    return t;
}

class TakeTimingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!haveFestival()) return;
        model_ = new Spoken(speak(kSentence));
    }
    static void TearDownTestSuite() {
        delete model_;
        model_ = nullptr;
    }
    void SetUp() override {
        if (!model_) GTEST_SKIP() << "festival with the HTS voice is not installed";
    }
    TakeComparison timeTake(const std::vector<int16_t>& take) {
        TakeComparison out;
        timer().time(at16k(take), model_->words, out, at16k(model_->samples));
        return out;
    }
    static Spoken* model_;
};
Spoken* TakeTimingTest::model_ = nullptr;

} // namespace

TEST(TakeAnalysis, PitchOfAToneIsItsFundamentalAndSilenceIsUnvoiced) {
    for (const double f0 : {90.0, 150.0, 240.0}) {
        SCOPED_TRACE(f0);
        // 0.5 s silence, 1 s of a tone with falling harmonics, 0.5 s silence.
        std::vector<float> x(static_cast<size_t>(2 * kAnalysisRate), 0.0f);
        for (size_t i = kAnalysisRate / 2; i < static_cast<size_t>(1.5 * kAnalysisRate); ++i)
            for (int h = 1; h <= 5; ++h)
                x[i] += static_cast<float>(0.3 / h * std::sin(2 * std::numbers::pi * f0 * h * i / kAnalysisRate));
        const auto hz = pitchCurve(x);
        ASSERT_EQ(hz.size(), 200u);
        for (int f = 0; f < 200; ++f) {
            if (f >= 55 && f < 145) {
                EXPECT_NEAR(hz[static_cast<size_t>(f)], f0, f0 * 0.02) << "frame " << f;
            } else if (f < 45 || f >= 155) {
                EXPECT_EQ(hz[static_cast<size_t>(f)], 0.0f) << "frame " << f;
            }
        }
    }
}

// The model slowed to 80% of its tempo by sox (the pitch kept).
std::vector<int16_t> slowed(const std::vector<int16_t>& x, const fs::path& dir) {
    const fs::path in = dir / "model.wav", out = dir / "slow.wav";
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
    if (!f) return {};
    sf_write_short(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
    const std::string cmd = "sox " + in.string() + " " + out.string() + " tempo -s 0.8 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    return svk::align::readMono(out.string(), kRate);
}

TEST(TakeAnalysis, TheWarpFollowsADelayASlowerTakeAndAnotherVoice) {
    if (!haveFestival()) GTEST_SKIP() << "festival with the HTS voice is not installed";
    const fs::path dir = fs::temp_directory_path() / ("svk-takecompare-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Spoken model = speak(kSentence);
    const Spoken other = speak(kSentence, "kal_diphone");
    const std::vector<int16_t> slow = slowed(model.samples, dir);
    fs::remove_all(dir);
    ASSERT_FALSE(slow.empty()) << "sox could not slow the model down";
    const std::vector<float> m = at16k(model.samples);
    // Where each model word starts in the take, in frames.
    std::vector<double> late, slower, voice;
    for (size_t w = 0; w < model.words.size(); ++w) {
        late.push_back(100 * model.words[w].start + 20);
        slower.push_back(100 * model.words[w].start * 1.25);
        voice.push_back(100 * other.words[w].start);
    }
    struct Case {
        const char* name;
        std::vector<float> take;
        std::vector<double> starts;
        int tolerance; // frames
    };
    const std::vector<Case> cases = {
        {"200 ms late", at16k(delayed(model.samples, 0.2)), late, 2},
        {"slower", at16k(slow), slower, 5},
        {"another voice", at16k(other.samples), voice, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TakeComparison out;
        analyse(m, c.take, out);
        ASSERT_EQ(out.warp.size(), static_cast<size_t>(frameCount(m.size())));
        ASSERT_EQ(out.takePitch.size(), out.warp.size());
        int close = 0;
        for (size_t w = 0; w < model.words.size(); ++w) {
            const int i = static_cast<int>(std::lround(100 * model.words[w].start));
            close += std::abs(out.warp[static_cast<size_t>(i)] - c.starts[w]) <= c.tolerance;
        }
        EXPECT_GE(close, static_cast<int>(model.words.size()) * 8 / 10)
            << close << " of " << model.words.size() << " word starts warped to the take's";
        // The warped take's waveform sits where the model's speech is.
        const int first = static_cast<int>(model.words.front().start * 100);
        const int last = static_cast<int>(model.words.back().end * 100);
        const auto peak = [](const std::vector<float>& v, int a, int b) {
            return *std::max_element(v.begin() + a, v.begin() + b);
        };
        EXPECT_GT(peak(out.takeHigh, first, last), 0.05f);
        EXPECT_LT(peak(out.takeHigh, 0, std::max(1, first - 15)), 0.01f);
    }
}

TEST_F(TakeTimingTest, TheModelDelayedBy200msIsLateBy200msAtEveryWord) {
    const TakeComparison out = timeTake(delayed(model_->samples, 0.2));
    ASSERT_EQ(out.words.size(), model_->words.size());
    EXPECT_TRUE(out.takeHeard);
    EXPECT_EQ(out.heardWords, static_cast<int>(out.words.size()));
    for (const auto& w : out.words) {
        SCOPED_TRACE(w.text);
        EXPECT_TRUE(w.heard);
        EXPECT_NEAR(w.offsetMs, 200, 15);
    }
    EXPECT_NEAR(out.averageOffsetMs, 200, 10);
}

TEST_F(TakeTimingTest, TheModelDelayedBy410msIsOnTheRhythmWithADelayOf410ms) {
    const TakeComparison out = timeTake(delayed(model_->samples, 0.41));
    EXPECT_EQ(out.outcome, TakeOutcome::Matched);
    ASSERT_TRUE(out.rhythm.valid);
    EXPECT_NEAR(out.rhythm.startDelayMs, 410, 15);
    EXPECT_NEAR(out.rhythm.speedRatio, 1.0, 0.03);
    EXPECT_LT(out.rhythm.rhythmMs, 15);
    EXPECT_TRUE(out.rhythm.rhythmKept());
    for (const auto& w : out.words) {
        SCOPED_TRACE(w.text);
        EXPECT_LT(std::abs(w.rhythmMs), 30);
        EXPECT_EQ(w.pauseBefore, WordTiming::Pause::None);
    }
}

TEST_F(TakeTimingTest, SilenceAndNoiseGiveNoTimes) {
    std::mt19937 rng(7);
    auto noise = [&](double seconds, double level) {
        std::normal_distribution<double> g(0, level * 32768);
        std::vector<int16_t> x(static_cast<size_t>(seconds * kRate));
        for (auto& v : x)
            v = static_cast<int16_t>(std::clamp(g(rng), -32768.0, 32767.0));
        return x;
    };
    const std::vector<std::pair<const char*, std::vector<int16_t>>> takes = {
        {"digital silence", std::vector<int16_t>(static_cast<size_t>(4 * kRate), 0)},
        {"a quiet room", noise(4, 0.0005)},
        {"loud steady noise", noise(4, 0.1)},
    };
    for (const auto& [name, take] : takes) {
        SCOPED_TRACE(name);
        const TakeComparison out = timeTake(take);
        ASSERT_EQ(out.words.size(), model_->words.size());
        EXPECT_EQ(out.outcome, TakeOutcome::Silence)
            << "silence or noise is not told apart from other words";
        EXPECT_FALSE(out.rhythm.hasDelay);
        EXPECT_FALSE(out.takeHeard);
        EXPECT_EQ(out.heardWords, 0);
        for (const auto& w : out.words) {
            EXPECT_FALSE(w.heard) << w.text;
            EXPECT_LT(w.takeStart, 0) << w.text;
        }
    }
}

TEST_F(TakeTimingTest, WordsLeftOutAtTheEndAreReportedAndTheOthersKeepTheirTimes) {
    const auto& words = model_->words;
    const auto at = [](double t) { return static_cast<long>(t * kRate); };
    struct Case {
        size_t from, to; // the words [from, to) are left out
    };
    // (A word left out in the middle is not always found: the recognizer
    // may press it into a neighbour's sound and still match.)
    for (const Case c : {Case{words.size() - 1, words.size()}, Case{words.size() - 3, words.size()}}) {
        SCOPED_TRACE(words[c.from].text);
        // The model with the words' sound cut out: up to the next word's
        // start (the words after it move earlier), or 1 s of silence at the end.
        std::vector<int16_t> take(model_->samples.begin(), model_->samples.begin() + at(words[c.from].start - 0.02));
        double shift = 0;
        if (c.to < words.size()) {
            take.insert(take.end(), model_->samples.begin() + at(words[c.to].start - 0.02), model_->samples.end());
            shift = words[c.from].start - words[c.to].start;
        } else {
            take.resize(take.size() + static_cast<size_t>(1.0 * kRate), 0);
        }
        const TakeComparison out = timeTake(take);
        ASSERT_EQ(out.words.size(), words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            SCOPED_TRACE(out.words[i].text);
            const bool gone = i >= c.from && i < c.to;
            EXPECT_EQ(out.words[i].heard, !gone);
            if (!gone) {
                // After the cut the spliced sound shifts a word's edge a little.
                EXPECT_NEAR(out.words[i].offsetMs, i < c.from ? 0 : shift * 1000, i < c.from ? 15 : 40);
            }
        }
        EXPECT_EQ(out.heardWords, static_cast<int>(words.size() - (c.to - c.from)));
    }
}

TEST_F(TakeTimingTest, AnotherVoiceIsTimedAndAnotherSentenceIsNot) {
    const Spoken other = speak(kSentence, "kal_diphone");
    TakeComparison out = timeTake(other.samples);
    ASSERT_EQ(out.words.size(), other.words.size());
    for (size_t i = 0; i < out.words.size(); ++i) {
        SCOPED_TRACE(out.words[i].text);
        ASSERT_TRUE(out.words[i].heard);
        // Against that voice's own times, not the model's.
        EXPECT_NEAR(out.words[i].takeStart, other.words[i].start, 0.1);
        EXPECT_NEAR(out.words[i].offsetMs, (other.words[i].start - model_->words[i].start) * 1000, 100);
    }
    const Spoken wrong = speak("Outside, the fields were still covered with a thin layer of frost.");
    out = timeTake(wrong.samples);
    EXPECT_EQ(out.outcome, TakeOutcome::OtherWords);
    EXPECT_FALSE(out.takeHeard);
    EXPECT_EQ(out.heardWords, 0);

    // A short model and a longer take of other words, as a turn catches
    // someone talking on (the sentence from some point on, then again from
    // its start): the grammar's pauses take most of the speech in and the
    // words get squeezed into a corner of it.
    const Spoken shortModel = speak("So we should hurry.");
    struct Case {
        const char* voice;
        double from; // seconds into the sentence the take begins
    };
    for (const Case c : {Case{"kal_diphone", 0.5}, Case{"kal_diphone", 0.9}, Case{"ked_diphone", 1.8}}) {
        SCOPED_TRACE(std::string(c.voice) + " from " + std::to_string(c.from));
        const std::vector<int16_t> talk = speak("Excuse me, could you tell me where the station is?", c.voice).samples;
        std::vector<int16_t> take(talk.begin() + static_cast<long>(c.from * kRate), talk.end());
        take.insert(take.end(), talk.begin(), talk.end());
        take.resize(std::min(take.size(), static_cast<size_t>(5.4 * kRate)));
        out = {};
        timer().time(at16k(take), shortModel.words, out, at16k(shortModel.samples));
        EXPECT_FALSE(out.takeHeard);
        EXPECT_EQ(out.heardWords, 0);
    }
}

// A model played overlapped comes without word times: speech in the take is
// still speech, not silence (which would send the learner to the microphone).
TEST(TakeTiming, SpeechAgainstAModelWithoutWordsIsNotSilence) {
    std::vector<float> take(kAnalysisRate * 2, 0.0f);
    for (size_t i = kAnalysisRate / 2; i < take.size() - kAnalysisRate / 2; ++i)
        take[i] = 0.3f * static_cast<float>(
                             std::sin(2 * std::numbers::pi * 180.0 * double(i) / kAnalysisRate));
    WordTimer t;
    TakeComparison out;
    t.time(take, {}, out);
    EXPECT_EQ(out.outcome, TakeOutcome::NoWords);
    t.time(std::vector<float>(kAnalysisRate, 0.0f), {}, out);
    EXPECT_EQ(out.outcome, TakeOutcome::Silence);
}

TEST(TakeTiming, WrittenTokensBecomeTheWordsTheyAreSaidAs) {
    EXPECT_EQ(formsOfWord("Workers."), (std::vector<std::vector<std::string>>{{"workers"}}));
    EXPECT_EQ(formsOfWord("\u201cDon\u2019t"), (std::vector<std::vector<std::string>>{{"don't"}}));
    EXPECT_EQ(formsOfWord("12").front(), (std::vector<std::string>{"twelve"}));
    EXPECT_TRUE(formsOfWord("\u2014").empty());
}
