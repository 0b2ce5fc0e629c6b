// Lessons from a video with subtitles through svk-build's command line, as a
// learner runs it: festival's speech under a still picture (MP4, and MKV
// with its own English and Japanese subtitle tracks), an English and a
// Japanese SRT written here, the lesson read back with svk-tool info and
// drilled with svk-tool drill.
#include "MediaFixtures.h"
#include "builder/Speech.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using namespace svk::test;

const std::vector<std::string> kSaid = {"The morning train was crowded with students.",
                                        "She found a seat near the window and opened her book."};
// 朝の電車は学生で混んでいた。 / 彼女は窓際の席を見つけて本を開いた。
const std::vector<std::string> kJapanese = {
    "\xE6\x9C\x9D\xE3\x81\xAE\xE9\x9B\xBB\xE8\xBB\x8A\xE3\x81\xAF\xE5\xAD\xA6\xE7\x94\x9F\xE3\x81"
    "\xA7\xE6\xB7\xB7\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x84\xE3\x81\x9F\xE3\x80\x82",
    "\xE5\xBD\xBC\xE5\xA5\xB3\xE3\x81\xAF\xE7\xAA\x93\xE9\x9A\x9B\xE3\x81\xAE\xE5\xB8\xAD\xE3\x82"
    "\x92\xE8\xA6\x8B\xE3\x81\xA4\xE3\x81\x91\xE3\x81\xA6\xE6\x9C\xAC\xE3\x82\x92\xE9\x96\x8B\xE3"
    "\x81\x84\xE3\x81\x9F\xE3\x80\x82"};
// （和訳はありません）
const std::string kNoTranslation = "\xEF\xBC\x88\xE5\x92\x8C\xE8\xA8\xB3\xE3\x81\xAF\xE3\x81\x82"
                                   "\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xEF\xBC\x89";

std::string srtTime(double t) {
    const int ms = static_cast<int>(t * 1000 + 0.5);
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return b;
}

struct Ran {
    int status = -1;
    std::string out; // stdout and stderr
};

Ran run(const std::string& line) {
    Ran r;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((line + " 2>&1").c_str(), "r"), pclose);
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
        r.out.append(buf.data(), n);
    const int rc = pclose(pipe.release());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

bool has(const std::string& out, const std::string& text) {
    return out.find(text) != std::string::npos;
}

class SubtitleLessonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!haveFfmpeg() || std::system("festival --version >/dev/null 2>&1") != 0 ||
            !fs::exists("/usr/share/festival/voices/us/cmu_us_slt_arctic_hts"))
            return;
        dir_ = fs::temp_directory_path() / ("svk-sublesson-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // The sentences one after another, 0.3 s of silence first and 0.6 s
        // between them; the synthesizer's own word times give the cues.
        const int rate = 22050;
        const auto spoken = svk::build::synthesize(kSaid, rate);
        std::vector<int16_t> all(static_cast<size_t>(0.3 * rate), 0);
        std::vector<std::pair<double, double>> span; // each sentence's first and last word
        double crowdedEnd = 0, withStart = 0;
        for (const auto& s : spoken) {
            const double base = static_cast<double>(all.size()) / rate;
            span.push_back({base + s.tokens.front().start, base + s.tokens.back().end});
            if (span.size() == 1) {
                crowdedEnd = base + s.tokens[4].end;
                withStart = base + s.tokens[5].start;
            }
            all.insert(all.end(), s.samples.begin(), s.samples.end());
            all.resize(all.size() + static_cast<size_t>(0.6 * rate), 0);
        }
        const fs::path wav = dir_ / "speech.wav";
        std::string pcm;
        for (int16_t v : all)
            putLe(pcm, static_cast<uint16_t>(v), 2);
        std::ofstream(wav, std::ios::binary)
            << waveHeader(rate, 1, 16, static_cast<uint32_t>(pcm.size())) << pcm;

        // The first sentence over two cues, with a sound effect's label; the
        // Japanese cues a little off the English ones, as another
        // translator's timing is.
        std::ofstream(dir_ / "talk.en.srt")
            << "1\n"
            << srtTime(span[0].first - 0.05) << " --> " << srtTime(crowdedEnd)
            << "\n<i>The morning train</i> was crowded\n\n2\n"
            << srtTime(withStart) << " --> " << srtTime(span[0].second + 0.05)
            << "\nwith students. [Music]\n\n3\n"
            << srtTime(span[1].first - 0.05) << " --> " << srtTime(span[1].second + 0.05) << "\n"
            << kSaid[1] << "\n";
        std::ofstream(dir_ / "talk.ja.srt")
            << "1\n"
            << srtTime(span[0].first + 0.1) << " --> " << srtTime(span[0].second - 0.2) << "\n"
            << kJapanese[0] << "\n\n2\n"
            << srtTime(span[1].first) << " --> " << srtTime(span[1].second + 0.3) << "\n"
            << kJapanese[1] << "\n";
        std::ofstream(dir_ / "talk.ja.txt") << kJapanese[0] << "\n\n" << kJapanese[1] << "\n";
        ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=gray:s=64x48:r=1 -i " + quoted(wav) +
                           " -map 0:v -map 1:a -shortest -c:v mpeg4 -c:a aac -b:a 128k " +
                           quoted(dir_ / "talk.mp4")));
        // Streams: 0 picture, 1 sound, 2 English subtitles, 3 Japanese. The
        // picture lasts as long as the sound (-shortest would end both at
        // the last cue).
        const std::string seconds = std::to_string(static_cast<double>(all.size()) / rate);
        ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=gray:s=64x48:r=1:d=" + seconds + " -i " +
                           quoted(wav) + " -i " + quoted(dir_ / "talk.en.srt") + " -i " +
                           quoted(dir_ / "talk.ja.srt") +
                           " -map 0:v -map 1:a -map 2:s -map 3:s -c:v mpeg4 -c:a flac"
                           " -c:s srt -metadata:s:s:0 language=eng -metadata:s:s:1 language=jpn " +
                           quoted(dir_ / "talk.mkv")));
    }
    static void TearDownTestSuite() {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    void SetUp() override {
        if (dir_.empty()) GTEST_SKIP() << "ffmpeg, or festival with the HTS voice, is missing";
        fs::remove(out());
        fs::remove(dir_ / "talk.txt");
    }

    static std::string in(const char* name) { return quoted(dir_ / name); }
    static fs::path out() { return dir_ / "talk.svk"; }
    static Ran build(const std::string& args) {
        return run(std::string(SVK_BUILD_PATH) + " " + args + " -o " + quoted(out()));
    }
    static Ran tool(const std::string& args) {
        return run(std::string(SVK_TOOL_PATH) + " " + args);
    }
    // The sentences' Japanese texts as svk-tool info gives them.
    static std::vector<std::string> japaneseOfSentences() {
        const std::string json = tool("info " + quoted(out()) + " --json").out;
        std::vector<std::string> found;
        size_t at = json.find("\"ESn\":");
        const size_t end = json.find("\"ECl\":");
        while ((at = json.find("\"Jpn\":\"", at)) < end) {
            at += 7;
            found.push_back(json.substr(at, json.find('"', at) - at));
        }
        return found;
    }

    static fs::path dir_;
};
fs::path SubtitleLessonTest::dir_;

} // namespace

// The same texts given every way: subtitle files, the video's own tracks
// (tagged, and by number), and the Japanese as one line per sentence.
TEST_F(SubtitleLessonTest, EachSentenceCarriesItsJapanese) {
    const std::string mkv = in("talk.mkv");
    const std::string rows[] = {
        "--recording " + in("talk.mp4") + " --subtitles " + in("talk.en.srt") + " --japanese " +
            in("talk.ja.srt"),
        "--recording " + mkv + " --subtitles " + mkv + " --japanese " + mkv,
        "--recording " + mkv + " --subtitle-track 2 --japanese-track 3",
        "--recording " + in("talk.mp4") + " --subtitles " + in("talk.en.srt") + " --japanese " +
            in("talk.ja.txt"),
    };
    for (const std::string& args : rows) {
        SCOPED_TRACE(args);
        const Ran r = build(args + " --write-script " + in("talk.script"));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r.out, "wrote")) << r.out;
        EXPECT_FALSE(has(r.out, "warning")) << r.out;
        EXPECT_EQ(japaneseOfSentences(), kJapanese);
        // The script the subtitles made: their sentences, not their cues,
        // with the label of the sound effect gone, each with its Japanese.
        const std::string script = readBytes(dir_ / "talk.script");
        EXPECT_TRUE(has(script, "sentence: The morning train was crowded | with students.\n  jp: " +
                                    kJapanese[0] + "\n"))
            << script;
        EXPECT_TRUE(has(script, "  jp: " + kJapanese[1] + "\n")) << script;
    }
}

TEST_F(SubtitleLessonTest, AJapaneseTranscriptOfTheWrongLengthIsRefused) {
    std::ofstream(dir_ / "short.ja.txt") << kJapanese[0] << "\n";
    const Ran r = build("--recording " + in("talk.mp4") + " --subtitles " + in("talk.en.srt") +
                        " --japanese " + in("short.ja.txt"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.out, "has 1 lines for 2 English sentences")) << r.out;
    EXPECT_TRUE(has(r.out, "one line of Japanese for each English sentence")) << r.out;
    EXPECT_FALSE(fs::exists(out()));
}

// No Japanese: the lesson's Japanese texts stay empty, and the drill's
// Japanese answer shows the English with the note that there is none.
TEST_F(SubtitleLessonTest, WithoutJapaneseTheDrillSaysThereIsNone) {
    const Ran r = build("--recording " + in("talk.mp4") + " --subtitles " + in("talk.en.srt"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(japaneseOfSentences(), (std::vector<std::string>{"", ""}));
    const Ran drill = tool("drill " + quoted(out()) + " --press OK,OK");
    ASSERT_EQ(drill.status, 0) << drill.out;
    EXPECT_TRUE(
        has(drill.out, "answer [white] \"" + kSaid[0] + "\\r\\n" + kNoTranslation + "\\r\\n\""))
        << drill.out;
}

// Subtitles that stop a sentence short: the lesson is written, and the
// speech they leave out is a warning with its times.
TEST_F(SubtitleLessonTest, SpeechNoSubtitleCoversIsAWarning) {
    const std::string en = readBytes(dir_ / "talk.en.srt");
    std::ofstream(dir_ / "first.en.srt") << en.substr(0, en.find("\n3\n"));
    const Ran r = build("--recording " + in("talk.mp4") + " --subtitles " + in("first.en.srt"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "svk-build: warning: speech at 0:0")) << r.out;
    EXPECT_TRUE(has(r.out, "is not in the text")) << r.out;
    EXPECT_TRUE(fs::exists(out()));
}

// A cue whose words are not in the recording is left out alone: the next
// sentence is searched near its own cue, not from inside the speech of the
// one set aside.
TEST_F(SubtitleLessonTest, AWrongCueLeavesTheNextSentenceInPlace) {
    std::string en = readBytes(dir_ / "talk.en.srt");
    const auto swap = [&](const std::string& from, const std::string& to) {
        en.replace(en.find(from), from.size(), to);
    };
    swap("<i>The morning train</i> was crowded", "Please close the window");
    swap("with students. [Music]", "before you leave.");
    std::ofstream(dir_ / "wrong.en.srt") << en;
    const Ran r = build("--recording " + in("talk.mp4") + " --subtitles " + in("wrong.en.srt") +
                        " --skip-unaligned");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "left out sentence 1")) << r.out;
    EXPECT_FALSE(has(r.out, "left out sentence 2")) << r.out;
    EXPECT_TRUE(has(r.out, "(1 sentences")) << r.out;
}
