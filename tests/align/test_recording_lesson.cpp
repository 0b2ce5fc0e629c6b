// Lessons from recordings, end to end through the job the command line and
// the player use: a recording synthesized here (festival, with its own word
// times as the truth) and a transcript.
#include "NoiseMix.h"
#include "align/RecordingLesson.h"
#include "builder/Speech.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using namespace svk::build;

namespace {

bool haveFestival() {
    return std::system("festival --version >/dev/null 2>&1") == 0 &&
           fs::exists("/usr/share/festival/voices/us/cmu_us_slt_arctic_hts");
}

// Each test gets a scratch folder of its own, and the tests read its sorted listing to see which
// files a job wrote or left behind.
class RecordingLessonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves dir_ empty, which is why TearDown checks it before removing anything.
        if (!haveFestival()) GTEST_SKIP() << "festival with the HTS voice is not installed";
        // The name carries only the process id, so tests in one process reuse it; TearDown
        // removing it after every test keeps each test's listing to its own files.
        dir_ = fs::temp_directory_path() / ("svk-reclesson-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Speaks the sentences one after another with a pause between them and
    // writes them at `rate`; returns each token's time on the recording.
    std::vector<std::vector<SpokenText::Token>> record(const std::vector<std::string>& sentences,
                                                        const fs::path& wav, int rate = 22050) {
        // Each element holds one sentence's samples and its token times, counted from that
        // sentence's own start.
        auto spoken = synthesize(sentences, rate);
        // A 0.3 s lead of silence comes before the first sentence: 6615 samples at the default
        // 22050 Hz.
        std::vector<int16_t> all(static_cast<size_t>(0.3 * rate), 0);
        std::vector<std::vector<SpokenText::Token>> times;
        for (const auto& s : spoken) {
            // The base is the audio already laid down, in seconds. With a first sentence 2.0 s
            // long, the second starts at 0.3 + 2.0 + 0.4 = 2.7 s, and 2.7 is added to each of its
            // token times.
            const double base = static_cast<double>(all.size()) / rate;
            auto toks = s.tokens;
            for (auto& t : toks) {
                t.start += base;
                t.end += base;
            }
            times.push_back(toks);
            all.insert(all.end(), s.samples.begin(), s.samples.end());
            // The 0.4 s pause follows every sentence, the last one included, so the recording ends
            // in silence.
            all.resize(all.size() + static_cast<size_t>(0.4 * rate), 0);
        }
        // The file is written once, after every sentence is placed, so the returned times match
        // its contents exactly.
        writeMono(wav, all, rate);
        return times;
    }

    // Writes a one-channel, 16-bit PCM WAV at the given rate. Both record() and the noise test use
    // it, the noise test to overwrite a recording in place.
    static void writeMono(const fs::path& wav, const std::vector<int16_t>& x, int rate) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr);
        sf_write_short(f, x.data(), static_cast<sf_count_t>(x.size()));
        sf_close(f);
    }

    // Writes the transcript to transcript.txt and points the output at lesson.svk in the same
    // folder; each call overwrites the earlier transcript.
    RecordingRequest quick(const std::string& transcript, const fs::path& wav) {
        const fs::path t = dir_ / "transcript.txt";
        std::ofstream(t) << transcript;
        RecordingRequest r;
        r.recordingPath = wav.string();
        r.transcriptPath = t.string();
        r.outputPath = (dir_ / "lesson.svk").string();
        return r;
    }

    // Sorted so a listing can be compared with a sorted literal. An unchanged listing is how a
    // test shows that a failed job wrote neither lesson.svk nor lesson.txt.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
};

} // namespace

TEST_F(RecordingLessonTest, WordsOfAShortRecordingAreCutAtTheirTimes) {
    const std::vector<std::string> text = {"The morning train was crowded with students and office workers.",
                                           "She found a seat near the window and opened her book."};
    const fs::path wav = dir_ / "talk.wav";
    const auto truth = record(text, wav);
    RecordingRequest req = quick(text[0] + " " + text[1], wav);
    const std::string title =
        "\xE6\x9C\x9D\xE3\x81\xAE\xE9\x9B\xBB\xE8\xBB\x8A"; // a Japanese title stays as typed
    req.title = title;
    RecordingLessonJob job(req);
    job.run();
    const auto& r = job.result();
    // ASSERT stops the test here, because wordTimes is indexed below only for a job that
    // succeeded.
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(job.script().find("title: " + title + "\n"), std::string::npos) << job.script();
    EXPECT_EQ(r.sentences, 2);
    EXPECT_EQ(r.clusters, 4);
    ASSERT_EQ(r.wordTimes.size(), 2u);
    int within = 0, total = 0;
    for (size_t s = 0; s < 2; ++s) {
        // The job must give exactly one start and end pair for each token festival reported.
        ASSERT_EQ(r.wordTimes[s].size(), truth[s].size());
        for (size_t w = 0; w < truth[s].size(); ++w) {
            // A start and an end count as separate boundaries, each within 50 ms of festival's own
            // time.
            within += std::abs(r.wordTimes[s][w].first - truth[s][w].start) <= 0.05;
            within += std::abs(r.wordTimes[s][w].second - truth[s][w].end) <= 0.05;
            total += 2;
            EXPECT_LT(r.wordTimes[s][w].first, r.wordTimes[s][w].second);
        }
    }
    // Integer division sets the bar: 40 boundaries need 40 * 9 / 10 = 36 within 50 ms.
    EXPECT_GE(within, total * 9 / 10) << within << " of " << total << " boundaries within 50 ms";
    // A successful job writes lesson.txt beside lesson.svk, and nothing else is added to the
    // folder.
    EXPECT_EQ(files(), (std::vector<std::string>{"lesson.svk", "lesson.txt", "talk.wav", "transcript.txt"}));
}

TEST_F(RecordingLessonTest, NumbersAbbreviationsAndUnknownWordsAlign) {
    // Festival reads "Dr." as doctor, "$25" as twenty five dollars and 1990 as a year.
    const std::vector<std::string> text = {"Dr. Saruvok paid $25 for the Quoxel in 1990."};
    const fs::path wav = dir_ / "numbers.wav";
    // A 16 kHz recording, unlike the default 22050 Hz, also puts a second input rate through the
    // job.
    const auto truth = record(text, wav, 16000);
    RecordingLessonJob job(quick(text[0], wav));
    job.run();
    const auto& r = job.result();
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.wordTimes.size(), 1u);
    ASSERT_EQ(r.wordTimes[0].size(), truth[0].size());
    for (size_t w = 0; w < truth[0].size(); ++w) {
        SCOPED_TRACE(truth[0][w].name);
        // The tolerance is 80 ms, wider than the 50 ms above, since the spoken form of "Dr.",
        // "$25" and 1990 differs from the written words.
        EXPECT_NEAR(r.wordTimes[0][w].first, truth[0][w].start, 0.08);
        EXPECT_NEAR(r.wordTimes[0][w].second, truth[0][w].end, 0.08);
    }
    ASSERT_FALSE(r.notes.empty());
    // The first note names the word that was not in the dictionary, in lower case.
    EXPECT_NE(r.notes[0].find("saruvok"), std::string::npos) << r.notes[0];
}

TEST_F(RecordingLessonTest, AWrongTranscriptIsRefusedWithTheSentenceNamed) {
    const std::vector<std::string> said = {"The morning train was crowded with students and office workers.",
                                           "She found a seat near the window and opened her book.",
                                           "Outside, the fields were still covered with a thin layer of frost."};
    const fs::path wav = dir_ / "talk.wav";
    record(said, wav);
    const std::string wrong = "Quantum physics describes nature at the smallest scales of energy.";
    // The spoken second sentence is replaced in the transcript by a sentence that was never said.
    RecordingRequest req = quick(said[0] + " " + wrong + " " + said[2], wav);
    {
        RecordingLessonJob job(req);
        job.run();
        const auto& r = job.result();
        // ASSERT, because unaligned[0] is read next.
        ASSERT_FALSE(r.ok);
        // Only the wrong sentence: the one after it is not pulled along.
        ASSERT_EQ(r.unaligned.size(), 1u) << r.error;
        EXPECT_EQ(r.failure, RecordingFailure::SentencesDoNotMatch);
        EXPECT_EQ(r.unaligned[0].number, 2) << r.error;
        EXPECT_NE(r.error.find("sentence 2"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(wrong), std::string::npos) << r.error;
        // A refused job writes no lesson file at all.
        EXPECT_EQ(files(), (std::vector<std::string>{"talk.wav", "transcript.txt"}));
    }
    // Asked to, the build leaves the sentence out and says so.
    req.skipUnaligned = true;
    // A fresh job on the same request, now with skipUnaligned set.
    RecordingLessonJob job(req);
    job.run();
    ASSERT_TRUE(job.result().ok) << job.result().error;
    // Only the two sentences that were actually said end up in the lesson.
    EXPECT_EQ(job.result().sentences, 2);
    std::string notes;
    for (const auto& n : job.result().notes)
        notes += n + "\n";
    EXPECT_NE(notes.find("left out sentence 2"), std::string::npos) << notes;
}

// A transcript that stops a sentence short of the recording still makes a
// lesson, and the speech it does not cover is named with its times.
TEST_F(RecordingLessonTest, SpeechTheTextLeavesOutIsListedWithItsTimes) {
    const std::vector<std::string> said = {"The morning train was crowded with students and office workers.",
                                           "She found a seat near the window and opened her book.",
                                           "Outside, the fields were still covered with a thin layer of frost."};
    const fs::path wav = dir_ / "talk.wav";
    const auto truth = record(said, wav);
    RecordingLessonJob job(quick(said[0] + " " + said[1], wav));
    job.run();
    const auto& r = job.result();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.sentences, 2);
    // The span lies over the last sentence, which the text lacks.
    ASSERT_EQ(r.uncoveredSpeech.size(), 1u);
    // The span must begin no later than half a second after the third sentence's first word starts
    // and end no earlier than half a second before its last word ends.
    EXPECT_LT(r.uncoveredSpeech[0].first, truth[2].front().start + 0.5);
    EXPECT_GT(r.uncoveredSpeech[0].second, truth[2].back().end - 0.5);
}

// Japanese subtitles beside a plain transcript go by the times the
// sentences were found at; a character the lesson's code page cannot hold
// is left out, with a note.
TEST_F(RecordingLessonTest, JapaneseSubtitlesBesideATranscriptGoByTheAlignedTimes) {
    const std::vector<std::string> said = {
        "The morning train was crowded with students and office workers.",
        "She found a seat near the window and opened her book."};
    const fs::path wav = dir_ / "talk.wav";
    const auto truth = record(said, wav);
    // Formats seconds as an SRT time, filling only the seconds field, so it holds for times under
    // a minute. 2.3456 becomes "00:00:02,345": milliseconds are truncated, not rounded.
    auto at = [](double t) {
        char b[32];
        const int ms = static_cast<int>(t * 1000);
        std::snprintf(b, sizeof b, "00:00:%02d,%03d", ms / 1000, ms % 1000);
        return std::string(b);
    };
    // 電車。 and 本😀。 (the emoji is beyond code page 932)
    std::ofstream(dir_ / "ja.srt")
        << "1\n"
        << at(truth[0].front().start) << " --> " << at(truth[0].back().end)
        << "\n\xE9\x9B\xBB\xE8\xBB\x8A\xE3\x80\x82\n\n2\n"
        << at(truth[1].front().start) << " --> " << at(truth[1].back().end)
        << "\n\xE6\x9C\xAC\xF0\x9F\x98\x80\xE3\x80\x82\n";
    // Here the sentences are split by a newline, not a space.
    RecordingRequest req = quick(said[0] + "\n" + said[1], wav);
    req.japanesePath = (dir_ / "ja.srt").string();
    RecordingLessonJob job(req);
    job.run();
    const auto& r = job.result();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(job.script().find("  jp: \xE9\x9B\xBB\xE8\xBB\x8A\xE3\x80\x82\n"), std::string::npos)
        << job.script();
    // The second subtitle appears without the emoji, which shows that only the character the code
    // page lacks was dropped.
    EXPECT_NE(job.script().find("  jp: \xE6\x9C\xAC\xE3\x80\x82\n"), std::string::npos)
        << job.script();
    std::string notes;
    for (const auto& n : r.notes)
        notes += n + "\n";
    // The note counts the characters that were dropped.
    EXPECT_NE(notes.find("1 character of the Japanese"), std::string::npos) << notes;
}

TEST_F(RecordingLessonTest, BadInputsGiveOneClearSentenceAndWriteNothing) {
    const std::vector<std::string> said = {"She found a seat near the window and opened her book."};
    const fs::path wav = dir_ / "talk.wav";
    record(said, wav);
    struct Row {
        const char* transcript;
        const char* expected;
        RecordingFailure failure;
    } rows[] = {
        {"", "empty", RecordingFailure::TranscriptEmpty},
        {"\xE7\x8C\xAB\xE3\x81\x8C\xE5\xA5\xBD\xE3\x81\x8D\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82",
         "not English", RecordingFailure::NotEnglish},
        // Another language in Latin letters: one sentence for the whole
        // transcript, not a mismatch per sentence.
        {"Der Hund schl\xC3\xA4"
         "ft unter dem Tisch und tr\xC3\xA4umt vom Sommer.",
         "does not look like English", RecordingFailure::NotEnglish},
        {"Le chat dort sous la table et il r\xC3\xAAve de l'\xC3\xA9t\xC3\xA9.",
         "does not look like English", RecordingFailure::NotEnglish},
        {"She found a seat near the window and opened her book. Then she read it for hours and "
         "hours, "
         "long into the night, until the last light in the carriage went out and the train reached "
         "the "
         "coast where her family had lived for many generations in a small white house by the "
         "harbour.",
         "far shorter", RecordingFailure::RecordingTooShort},
    };
    // Each row must fail with its own code and phrase, with no sentence listed as unaligned,
    // because these refusals concern the whole input. Nothing may be written.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.transcript);
        RecordingLessonJob job(quick(r.transcript, wav));
        job.run();
        EXPECT_FALSE(job.result().ok);
        EXPECT_EQ(job.result().failure, r.failure);
        EXPECT_TRUE(job.result().unaligned.empty());
        EXPECT_NE(job.result().error.find(r.expected), std::string::npos) << job.result().error;
        EXPECT_EQ(files(), (std::vector<std::string>{"talk.wav", "transcript.txt"}));
    }
    // An unreadable recording, and an output that is an input.
    RecordingRequest req = quick(said[0], dir_ / "missing.wav");
    RecordingLessonJob missing(req);
    missing.run();
    // The error message names the file that could not be read.
    EXPECT_NE(missing.result().error.find("missing.wav"), std::string::npos) << missing.result().error;
    EXPECT_EQ(missing.result().failure, RecordingFailure::AudioUnreadable);
    req = quick(said[0], wav);
    req.outputPath = (dir_ / "transcript.svk").string(); // its explanation file is the transcript
    RecordingLessonJob clash(req);
    clash.run();
    EXPECT_NE(clash.result().error.find("is the transcript itself"), std::string::npos) << clash.result().error;
    // The clash is refused with its own code, before any file is written.
    EXPECT_EQ(clash.result().failure, RecordingFailure::OutputIsInput);
    // Neither of the last two jobs wrote anything to the folder.
    EXPECT_EQ(files(), (std::vector<std::string>{"talk.wav", "transcript.txt"}));
}

TEST_F(RecordingLessonTest, ACancelledJobLeavesNothingBehind) {
    std::vector<std::string> said;
    for (int i = 0; i < 4; ++i)
        said.push_back("The conductor walked slowly through the train checking every ticket.");
    const fs::path wav = dir_ / "talk.wav";
    record(said, wav);
    std::string transcript;
    for (const auto& s : said)
        transcript += s + "\n";
    // The job's temporary folders go to a private TMPDIR, which must end empty.
    const fs::path tmp = dir_.string() + "-tmp";
    fs::create_directories(tmp);
    // setenv changes the environment for the whole process, so the old value is kept in order to
    // put it back at the end.
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // Cancels at the start, at about 30 % of progress and near the end.
    for (double at : {0.0, 0.3, 0.95}) {
        SCOPED_TRACE(at);
        RecordingLessonJob job(quick(transcript, wav));
        std::thread worker([&] { job.run(); });
        // Polls every millisecond and also stops waiting once the job has finished, so a job that
        // ends early cannot keep the loop spinning.
        while (job.control().progress().fraction < at && !job.control().progress().finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        job.control().cancel();
        worker.join();
        // A job that finished before the cancel arrived leaves its lesson behind; the listing
        // check applies only to jobs that were cancelled.
        if (job.result().ok) continue; // finished before the cancel arrived
        EXPECT_TRUE(job.result().cancelled) << job.result().error;
        EXPECT_EQ(files(), (std::vector<std::string>{"talk.wav", "transcript.txt"}));
    }
    // After all three runs, whether cancelled or finished, the job's temporary folders must be
    // gone.
    EXPECT_TRUE(fs::is_empty(tmp));
    if (oldTmp)
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    fs::remove_all(tmp);
}

TEST_F(RecordingLessonTest, ARecordingDrownedInNoiseIsCalledTooNoisyNotAWrongText) {
    const std::vector<std::string> said = {
        "The morning train was crowded with students and office workers.",
        "She found a seat near the window and opened her book."};
    const fs::path wav = dir_ / "talk.wav";
    record(said, wav, 16000);
    SF_INFO info{};
    SNDFILE* in = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr);
    // The file is mono, so its frame count equals its sample count.
    std::vector<int16_t> x(static_cast<size_t>(info.frames));
    sf_read_short(in, x.data(), info.frames);
    sf_close(in);
    // White noise as loud as the speech.
    svk::align::noisemix::addWhiteNoise(x, 0, 2);
    // The noisy samples overwrite the recording at its own rate.
    writeMono(wav, x, info.samplerate);

    RecordingLessonJob job(quick(said[0] + "\n" + said[1] + "\n", wav));
    job.run();
    const auto& r = job.result();
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.failure, RecordingFailure::TooNoisy) << r.error;
    // The measured signal-to-noise ratio has to lie below the job's threshold, which shows the
    // refusal came from the noise measurement.
    EXPECT_LT(r.snrDb, svk::align::kNoisySnrDb);
    EXPECT_NE(r.error.find("too noisy"), std::string::npos) << r.error;
    EXPECT_EQ(files(), (std::vector<std::string>{"talk.wav", "transcript.txt"}));
}
