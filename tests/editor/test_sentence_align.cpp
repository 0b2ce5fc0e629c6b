// One sentence aligned again in a stretch of a lesson's recording (what the
// editor asks of the aligner module): synthesized speech found where it is
// though the old cuts were off, a text the sound is not refused with
// nothing proposed, and the text's words marked as a transcript's are.
#include "align/SentenceAlign.h"

#include "builder/Speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace svk::align;

namespace {
// The sample rate shared by the synthesized speech and every request.
constexpr int kRate = 22050;

// The alignment tests need both the festival command and the voice directory; the fixture skips
// them when either is missing.
bool haveFestival() {
    return std::system("festival --version >/dev/null 2>&1") == 0 &&
           std::filesystem::exists("/usr/share/festival/voices/us/cmu_us_slt_arctic_hts");
}

const char* const kFirst = "The morning train was crowded with students.";
const char* const kSecond = "She found a seat near the window and opened her book.";

// Two sentences in stereo with silence around them, and where the second's
// words are (festival's own times).
struct Recording {
    // Each mono sample is written twice, so both channels carry the same signal.
    std::vector<int16_t> samples; // interleaved, two channels
    // Start and end seconds of each token of the second sentence, measured from the start of the
    // whole recording.
    std::vector<std::pair<double, double>> second;
};

const Recording& recording() {
    // Built on the first call and shared by every test afterwards. The layout is 0.4 s of silence,
    // the first sentence, 0.6 s of silence, the second sentence and 0.5 s of silence.
    static const Recording r = [] {
        const auto spoken = svk::build::synthesize({kFirst, kSecond}, kRate);
        Recording out;
        std::vector<int16_t> mono(size_t(0.4 * kRate), 0);
        mono.insert(mono.end(), spoken[0].samples.begin(), spoken[0].samples.end());
        mono.resize(mono.size() + size_t(0.6 * kRate), 0);
        // Read before the second sentence is appended, so it is where that sentence begins. If the
        // first sentence lasts 2.0 s, at is 3.0, and a token spoken at 0.25–0.5 s within it lands
        // at 3.25–3.5 s.
        const double at = double(mono.size()) / kRate;
        mono.insert(mono.end(), spoken[1].samples.begin(), spoken[1].samples.end());
        mono.resize(mono.size() + size_t(0.5 * kRate), 0);
        for (int16_t v : mono)
            out.samples.insert(out.samples.end(), {v, v});
        for (const auto& t : spoken[1].tokens)
            out.second.push_back({at + t.start, at + t.end});
        return out;
    }();
    return r;
}

// Every request covers the whole recording, two channels at kRate; only the stretch and the text
// vary. With cancel set, the control is cancelled before the call starts.
SentenceSpanResult alignIn(double start, double end, const std::string& text, bool cancel = false) {
    const Recording& r = recording();
    SentenceSpanRequest q;
    q.samples = r.samples.data();
    q.channels = 2;
    q.frames = int64_t(r.samples.size() / 2);
    q.rate = kRate;
    q.start = start;
    q.end = end;
    q.text = text;
    JobControl control;
    if (cancel) control.cancel();
    SentenceSpanResult out;
    alignSentenceSpan(q, control, out);
    return out;
}

// The tests in SentenceAlignInput run on silence and need no speech synthesis, so only this
// fixture skips.
class SentenceAlign : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveFestival()) GTEST_SKIP() << "festival with the HTS voice is not installed";
    }
};
} // namespace

TEST_F(SentenceAlign, FindsTheWordsThoughTheOldCutsWereOff) {
    const auto& truth = recording().second;
    // The old cuts: the start 120 ms late, the end 100 ms early.
    const SentenceSpanResult r =
        alignIn(truth.front().first + 0.12, truth.back().second - 0.10, kSecond);
    ASSERT_EQ(r.failure, SentenceSpanFailure::None) << r.error;
    // The text must come back as exactly as many words as the synthesizer spoke. Each boundary may
    // then be off by at most 60 ms.
    ASSERT_EQ(r.words.size(), truth.size());
    for (size_t i = 0; i < truth.size(); ++i) {
        EXPECT_NEAR(r.words[i].start, truth[i].first, 0.06) << r.words[i].text;
        EXPECT_NEAR(r.words[i].end, truth[i].second, 0.06) << r.words[i].text;
    }
    // The last word keeps its full stop.
    EXPECT_EQ(r.words.back().text, "book.");
    // The aligned words must carry the same clause and phrase marks that proposedWords gives for
    // the same text.
    const auto marks = proposedWords(kSecond);
    for (size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(r.words[i].clauseStart, marks[i].clauseStart);
        EXPECT_EQ(r.words[i].phraseStart, marks[i].phraseStart);
    }
}

TEST_F(SentenceAlign, ATextTheSoundIsNotIsRefusedWithNothingProposed) {
    const auto& truth = recording().second;
    const SentenceSpanResult r = alignIn(truth.front().first, truth.back().second,
                                         "A small boy across the aisle was counting the stations.");
    // Either failure counts as a refusal.
    EXPECT_TRUE(r.failure == SentenceSpanFailure::DoesNotMatch ||
                r.failure == SentenceSpanFailure::NotFound)
        << int(r.failure) << " " << r.error;
    EXPECT_TRUE(r.words.empty());
    EXPECT_NE(r.error, "");
}

// Each case must fail before any alignment, and none needs festival.
TEST(SentenceAlignInput, RefusalsBeforeAnyAlignment) {
    const struct {
        const char* what;
        double start, end;
        const char* text;
        bool cancel;
        SentenceSpanFailure failure;
    } cases[] = {
        {"no word in the text", 0.5, 1.5, " -- ... ", false, SentenceSpanFailure::NoWords},
        {"a stretch past the end", 500, 501, "Hello there.", false, SentenceSpanFailure::BadAudio},
        {"a stretch ending before it starts", 1.0, 0.5, "Hello.", false,
         SentenceSpanFailure::BadAudio},
        {"cancelled before it ran", 0.5, 1.5, "Hello there.", true, SentenceSpanFailure::Cancelled},
    };
    // Three seconds of two-channel silence: 2 × 3 × 22050 samples.
    const std::vector<int16_t> silence(2 * 3 * kRate, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fields in order: samples, channels, frames, rate, start, end and text.
        SentenceSpanRequest q{silence.data(), 2, 3 * kRate, kRate, c.start, c.end, c.text};
        JobControl control;
        if (c.cancel) control.cancel();
        SentenceSpanResult out;
        alignSentenceSpan(q, control, out);
        EXPECT_EQ(out.failure, c.failure) << out.error;
        EXPECT_TRUE(out.words.empty());
    }
}

TEST(SentenceAlignInput, TheTextIsMarkedAsATranscriptsSentenceIs) {
    const auto words =
        proposedWords("When the rain stopped, we walked to the station -- slowly and happily.");
    std::vector<std::string> texts;
    for (const auto& w : words)
        texts.push_back(w.text);
    // Words split at spaces and keep their punctuation, and the lone "--" joins the word before
    // it.
    EXPECT_EQ(texts,
              (std::vector<std::string>{"When", "the", "rain", "stopped,", "we", "walked", "to",
                                        "the", "station --", "slowly", "and", "happily."}));
    ASSERT_FALSE(words.empty());
    EXPECT_TRUE(words[0].clauseStart && words[0].phraseStart);
    EXPECT_TRUE(words[4].clauseStart && words[4].phraseStart);  // after "stopped,"
    EXPECT_TRUE(words[6].phraseStart && !words[6].clauseStart); // "to" heads a phrase
    // Only the first word and "we" open a clause; "station --" and the words after it are not
    // checked.
    for (size_t i : {1, 2, 3, 5, 6, 7, 8})
        EXPECT_FALSE(words[i].clauseStart) << words[i].text;
}
