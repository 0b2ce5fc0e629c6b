// Speech no text covers: stretches of sound outside every aligned word,
// long enough to warn about, found on a made-up recording of noise bursts,
// and music (sox's synthesizer) around speech (festival's) not listed.
#include "align/Aligner.h"
#include "align/AudioSource.h"
#include "builder/Speech.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

using svk::align::SentenceAlignment;
using svk::align::TimeSpan;
using svk::align::TokenTime;

namespace {

// 6 s: a faint hiss, with loud bursts at 0.5-1.5 s, 2.5-4.2 s (a 0.2 s
// pause at 3.2 s inside) and 5.0-5.5 s.
std::vector<int16_t> bursts() {
    // All times below are in seconds and sample indices are divided by this rate; the buffer is
    // six seconds of samples.
    const int rate = svk::align::kAlignRate;
    std::vector<int16_t> x(6 * rate);
    // The fixed seed makes the same noise on every run, so the expected spans stay stable.
    std::mt19937 rng(3);
    // Burst samples have 150 times the spread of the hiss, about 43.5 dB louder.
    std::normal_distribution<double> hiss(0, 20), loud(0, 3000);
    // The 3.2-3.4 s pause is cut out of the second burst, so that burst is two loud pieces 0.2 s
    // apart.
    auto inBurst = [](double t) {
        return (t >= 0.5 && t < 1.5) || (t >= 2.5 && t < 4.2 && !(t >= 3.2 && t < 3.4)) ||
               (t >= 5.0 && t < 5.5);
    };
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<int16_t>(inBurst(static_cast<double>(i) / rate) ? loud(rng) : hiss(rng));
    return x;
}

// Wraps token times into an alignment with nothing else set; {-1, -1} is how a case marks a
// sentence that was not found.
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
    // Each case gives the aligned words and the spans expected back. The second burst lasts 1.7 s,
    // and its inner pause does not split it. The third lasts only 0.5 s, so no case lists it.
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
        // The counts must match before the loop indexes both lists.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // Each edge may be off by up to 0.05 s.
            EXPECT_NEAR(got[i].start, c.expected[i].start, 0.05);
            EXPECT_NEAR(got[i].end, c.expected[i].end, 0.05);
        }
    }
}

namespace {

namespace fs = std::filesystem;

// Music of sox's synthesizer, one note or chord after another, each
// "SECONDS KIND NOTE [NOTE...]" (a chord's notes mixed down).
std::vector<int16_t> soxMusic(const std::vector<std::string>& notes) {
    // The process id in the folder name keeps runs going at the same time from sharing files.
    const fs::path dir = fs::temp_directory_path() / ("svk-music-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<int16_t> all;
    for (size_t i = 0; i < notes.size(); ++i) {
        std::istringstream in(notes[i]);
        std::string seconds, kind, synth;
        in >> seconds >> kind;
        for (std::string note; in >> note;)
            synth += " " + kind + " " + note;
        const fs::path wav = dir / ("n" + std::to_string(i) + ".wav");
        // "-n" means no input file; "remix -" mixes the tones into one channel and "gain -n -8"
        // normalizes its peak to -8 dB; sox's messages are thrown away.
        const std::string cmd = "sox -n -r 16000 -b 16 " + wav.string() + " synth " + seconds +
                                synth + " remix - gain -n -8 2>/dev/null";
        // If any note fails, the folder is removed and an empty result returned, which the
        // caller's assertion reports.
        if (std::system(cmd.c_str()) != 0) {
            fs::remove_all(dir);
            return {};
        }
        // Each note is read back at the aligner's rate and added to the end, so the notes play one
        // after another.
        const auto x = svk::align::readMono(wav.string(), svk::align::kAlignRate);
        all.insert(all.end(), x.begin(), x.end());
    }
    fs::remove_all(dir);
    return all;
}

} // namespace

// Between music, a sentence the text covers and an advertisement it does
// not: only the advertisement is listed, whatever the music.
TEST(UncoveredSpeech, MusicIsNotListedAsSpeech) {
    // The test is skipped unless sox, festival and that voice folder are all present.
    if (std::system("sox --version >/dev/null 2>&1") != 0 ||
        std::system("festival --version >/dev/null 2>&1") != 0 ||
        !fs::exists("/usr/share/festival/voices/us/cmu_us_slt_arctic_hts"))
        GTEST_SKIP() << "sox or festival with the HTS voice is not installed";
    const int rate = svk::align::kAlignRate;
    const auto spoken = svk::build::synthesize(
        {"The morning train was crowded with students on their way to school.",
         "Our sponsor today makes comfortable shoes for walking in the city."},
        rate);
    struct Case {
        const char* what;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"plucked chords, a second each",
         {"1 pluck C4 E4 G4", "1 pluck A3 C4 E4", "1 pluck F3 A3 C4", "1 pluck G3 B3 D4"}},
        {"a quick plucked melody",
         {"0.25 pluck C5", "0.25 pluck D5", "0.25 pluck E5", "0.25 pluck G5", "0.5 pluck E5",
          "0.25 pluck D5", "0.25 pluck C5", "0.5 pluck D5", "0.5 pluck G4", "1 pluck C5"}},
        {"held organ chords",
         {"1.5 sine C4 E4 G4 C5", "1.5 sine F3 A3 C4 F4", "1.5 square G3 B3 D4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto music = soxMusic(c.notes);
        ASSERT_FALSE(music.empty()) << "sox could not make the music";
        // The mix starts with half a second of silence, rate / 2 zero samples.
        std::vector<int16_t> x(static_cast<size_t>(rate / 2), 0);
        // Appends `s` seconds of zero samples to the mix.
        auto pause = [&](double s) { x.resize(x.size() + static_cast<size_t>(s * rate), 0); };
        x.insert(x.end(), music.begin(), music.end());
        pause(0.6);
        // Taken before the sentence is added, so this is where the sentence starts in the mix;
        // adding it to token times makes them times in the whole mix.
        const double sentenceAt = static_cast<double>(x.size()) / rate;
        x.insert(x.end(), spoken[0].samples.begin(), spoken[0].samples.end());
        pause(0.6);
        const double advertAt = static_cast<double>(x.size()) / rate;
        x.insert(x.end(), spoken[1].samples.begin(), spoken[1].samples.end());
        pause(0.6);
        x.insert(x.end(), music.begin(), music.end());
        pause(0.5);
        // Only the first sentence's words count as covered; the advertisement's words are left
        // out.
        std::vector<TokenTime> covered;
        for (const auto& t : spoken[0].tokens)
            covered.push_back({sentenceAt + t.start, sentenceAt + t.end});
        const auto got = svk::align::uncoveredSpeech(x, {words(covered)});
        // Exactly one span: neither stretch of music may be listed.
        ASSERT_EQ(got.size(), 1u);
        // The span must match the advertisement's first word start and last word end within 0.1 s.
        EXPECT_NEAR(got[0].start, advertAt + spoken[1].tokens.front().start, 0.1);
        EXPECT_NEAR(got[0].end, advertAt + spoken[1].tokens.back().end, 0.1);
    }
}
