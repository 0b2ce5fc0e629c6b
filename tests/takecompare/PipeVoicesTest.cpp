// Takes as a learner's reach the comparison: fed in real time through a
// private PulseAudio's pipe source and recorded through the sound-server
// input, then timed against the model and, when they are other words,
// decoded freely. Real human voices (alsa-utils' spoken channel names, "Front
// left" and the like) against themselves late; a synthesized other sentence
// named with what was heard.
#include "PipeTake.h"

#include "builder/Speech.h"
#include "takecompare/FreeDecoder.h"
#include "takecompare/TakeAnalysis.h"
#include "takecompare/TakeTiming.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using namespace svk::takes;

namespace {

constexpr unsigned kRate = 16000; // the rig's, and the analysis rate: no resampling in the way
const char* kVoices = "/usr/share/sounds/alsa";

std::vector<int16_t> toPcm(const std::vector<float>& x) {
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lround(x[i] * 32768.0f), -32768L, 32767L));
    return out;
}

// One of alsa-utils' recordings, mono at kRate; empty when it is missing.
std::vector<int16_t> readVoice(const std::string& name) {
    SF_INFO info{};
    SNDFILE* f = sf_open((std::string(kVoices) + "/" + name).c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<int16_t> x(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(f, x.data(), info.frames);
    sf_close(f);
    std::vector<int16_t> mono(static_cast<size_t>(info.frames));
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = x[i * static_cast<size_t>(info.channels)];
    return toPcm(toAnalysisRate(mono, info.samplerate));
}

std::vector<int16_t> after(double seconds, const std::vector<int16_t>& x) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * kRate), 0);
    out.insert(out.end(), x.begin(), x.end());
    return out;
}

std::vector<float> asFloat(const std::vector<int16_t>& x) {
    return toAnalysisRate(x, kRate);
}

// The recognizer is loaded once for all the cases.
WordTimer& timer() {
    static WordTimer t;
    return t;
}

// The model's words where the aligner finds them in the model itself, as a
// lesson made from the recording places them (the same aligner).
std::vector<ModelWord> wordsOf(const std::vector<int16_t>& model, const std::string& text) {
    std::vector<ModelWord> guess;
    std::istringstream in(text);
    std::string w;
    const double length = double(model.size()) / kRate;
    std::vector<std::string> tokens;
    while (in >> w)
        tokens.push_back(w);
    for (size_t i = 0; i < tokens.size(); ++i)
        guess.push_back({tokens[i], length * double(i) / double(tokens.size()),
                         length * double(i + 1) / double(tokens.size())});
    TakeComparison self;
    timer().time(asFloat(model), guess, self);
    std::vector<ModelWord> words;
    for (const auto& t : self.words)
        words.push_back({t.text, t.takeStart, t.takeEnd});
    return words;
}

class PipeVoicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!rig_.startWithPipeSource(kRate))
            GTEST_SKIP() << "no private PulseAudio: " << rig_.why();
    }
    TakeComparison compareThroughPipe(const std::vector<int16_t>& model,
                                      const std::vector<ModelWord>& words,
                                      const std::vector<int16_t>& fed,
                                      std::vector<int16_t>* take = nullptr) {
        const double seconds = double(fed.size()) / kRate + 0.5;
        const svk::test::PipeTake r = svk::test::recordThroughPipe(rig_, kRate, fed, seconds);
        EXPECT_TRUE(r.ok) << r.why;
        TakeComparison out;
        timer().time(asFloat(r.take), words, out, asFloat(model));
        if (take) *take = r.take;
        return out;
    }
    svk::test::PulseRig rig_;
};

// The model itself 0.4 s late reads as on the rhythm with that delay. (The
// delay found moves by up to about 25 ms from run to run: the pipe's timing
// and where the recognizer's 10 ms frames fall on the sound.)
TEST_F(PipeVoicesTest, ARealVoiceLateIsOnTheRhythmWithItsDelay) {
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"Front_Left.wav", "Front left"},
        {"Rear_Right.wav", "Rear right"},
        {"Side_Left.wav", "Side left"},
    };
    constexpr double kDelay = 0.4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<int16_t> model = readVoice(c.file);
        if (model.empty()) GTEST_SKIP() << "alsa-utils' sounds are not installed";
        const std::vector<ModelWord> words = wordsOf(model, c.text);
        ASSERT_EQ(words.size(), 2u);
        for (const auto& w : words)
            ASSERT_GE(w.start, 0) << w.text << " not found in its own recording";
        const TakeComparison out = compareThroughPipe(model, words, after(kDelay, model));
        ASSERT_EQ(out.words.size(), 2u);
        EXPECT_EQ(out.outcome, TakeOutcome::Matched);
        ASSERT_TRUE(out.rhythm.hasDelay);
        EXPECT_NEAR(out.rhythm.startDelayMs, kDelay * 1000, 40);
        for (const auto& w : out.words) {
            SCOPED_TRACE(w.text);
            EXPECT_TRUE(w.heard);
            EXPECT_LE(std::fabs(w.rhythmMs), 60) << "off the model's rhythm";
        }
        EXPECT_TRUE(out.rhythm.rhythmKept());
    }
}

// Another sentence read instead of the model: other words, and the free
// decode tells which.
TEST_F(PipeVoicesTest, AnotherSentenceIsOtherWordsAndItsWordsAreRead) {
    if (std::system("festival --version >/dev/null 2>&1") != 0 ||
        !fs::exists("/usr/share/festival/voices/us/cmu_us_slt_arctic_hts"))
        GTEST_SKIP() << "festival with the HTS voice is not installed";
    const auto model =
        svk::build::synthesize({"She found a seat near the window and opened her book."}, kRate)
            .front();
    std::vector<ModelWord> words;
    for (const auto& t : model.tokens)
        words.push_back({t.name, t.start, t.end});
    const auto other =
        svk::build::synthesize({"The children played football in the park after school."}, kRate)
            .front();
    std::vector<int16_t> take;
    const TakeComparison out =
        compareThroughPipe(model.samples, words, after(0.3, other.samples), &take);
    EXPECT_EQ(out.outcome, TakeOutcome::OtherWords);
    EXPECT_EQ(out.heardWords, 0);
    FreeDecoder decoder;
    const std::string heard = " " + decoder.decode(asFloat(take)) + " ";
    int found = 0;
    for (const char* w : {"children", "played", "football", "park", "school"})
        found += heard.find(std::string(" ") + w + " ") != std::string::npos;
    EXPECT_GE(found, 3) << "heard:" << heard;
    // Silence decodes to nothing.
    EXPECT_EQ(decoder.decode(std::vector<float>(kRate, 0.0f)), "");
}

} // namespace
