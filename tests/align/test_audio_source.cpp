// Every format the lesson builder reads gives the same samples: a test
// signal written by libsndfile as WAV (8, 16, 24, 32 bits and float), FLAC,
// Ogg Vorbis, Opus and MP3, at odd rates and in mono or stereo, read back at
// 16 kHz and compared with the signal itself; FFmpeg stays unopened for them.
#include "align/AudioSource.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace svk::align;

namespace {

// A gliding tone with a short pause in the middle: its timing is visible.
float signal(double t) {
    if (t > 0.45 && t < 0.55) return 0.0f;
    const double f = 300 + 400 * t;
    return static_cast<float>(0.5 * std::sin(2 * M_PI * f * t));
}

struct Case {
    const char* name;
    int format;
    int rate;
    int channels;
    double tolerance; // RMS difference allowed, relative to the signal's RMS
};

fs::path writeSignal(const fs::path& dir, const Case& c) {
    const fs::path p = dir / c.name;
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = c.channels;
    info.format = c.format;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    if (!f) return {};
    const int frames = c.rate; // one second
    std::vector<float> x(static_cast<size_t>(frames * c.channels));
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < c.channels; ++ch)
            x[static_cast<size_t>(i * c.channels + ch)] = signal(static_cast<double>(i) / c.rate);
    sf_writef_float(f, x.data(), frames);
    sf_close(f);
    return p;
}

class AudioSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("svk-audio-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Whether FFmpeg's libraries are mapped into this process.
bool ffmpegMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libavformat.so") != std::string::npos ||
            line.find("libavcodec.so") != std::string::npos)
            return true;
    return false;
}

} // namespace

// FFmpeg with its codecs' libraries costs about 25 MB of memory: a
// recording libsndfile reads does not open it. Seen from a fresh run of this
// test program, which no other test has made open FFmpeg.
TEST_F(AudioSourceTest, FilesLibsndfileReadsLeaveFfmpegUnopened) {
    if (!std::getenv("SVK_TEST_FRESH_PROCESS")) {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string cmd =
            "SVK_TEST_FRESH_PROCESS=1 '" + self +
            "' --gtest_filter=AudioSourceTest.FilesLibsndfileReadsLeaveFfmpegUnopened"
            " >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "FFmpeg was opened for a WAV or FLAC file";
        return;
    }
    for (const Case& c : {Case{"plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0},
                          Case{"plain.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16000, 1, 0}}) {
        const fs::path p = writeSignal(dir_, c);
        EXPECT_EQ(probeAudio(p.string()).sampleRate, c.rate);
        EXPECT_EQ(readMono(p.string(), 16000).size(), 16000u);
    }
    EXPECT_FALSE(ffmpegMapped());
}

TEST_F(AudioSourceTest, EveryFormatAndRateReadsAsTheSameSamples) {
    const Case cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 0.01},
        {"u8-11025.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 1, 0.05},
        {"pcm24-48k-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 0.01},
        {"pcm32-44k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 44100, 1, 0.01},
        {"float-22k-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 2, 0.01},
        {"odd-rate-37800.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 37800, 2, 0.01},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 0.15},
        {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1, 0.2},
        {"mpeg.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = writeSignal(dir_, c);
        ASSERT_FALSE(p.empty()) << "libsndfile cannot write " << c.name;
        const AudioInfo info = probeAudio(p.string());
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.channels, c.channels);
        const std::vector<int16_t> x = readMono(p.string(), 16000);
        // The length is the source's, converted.
        EXPECT_NEAR(static_cast<double>(x.size()), 16000.0, 16000 * 0.002);
        double diff = 0, ref = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double want = signal(static_cast<double>(i) / 16000) * 32768.0;
            diff += (x[i] - want) * (x[i] - want);
            ref += want * want;
        }
        EXPECT_LT(std::sqrt(diff / ref), c.tolerance);
    }
}

TEST_F(AudioSourceTest, StereoStreamKeepsTheTimeLineAtTheLessonRate) {
    const Case c{"src.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 32000, 1, 0};
    const fs::path p = writeSignal(dir_, c);
    EXPECT_EQ(lessonRateFor(32000), 22050);
    EXPECT_EQ(lessonRateFor(48000), 44100);
    EXPECT_EQ(lessonRateFor(8000), 22050);
    std::vector<int16_t> all;
    size_t pieces = 0;
    streamStereo(p.string(), 22050, [&](std::span<const int16_t> s) {
        all.insert(all.end(), s.begin(), s.end());
        ++pieces;
    });
    EXPECT_GT(pieces, 1u);
    ASSERT_EQ(all.size(), 2u * 22050);
    // The pause sits where it was: 0.45 s to 0.55 s.
    double quiet = 0, loud = 0;
    for (size_t i = static_cast<size_t>(0.47 * 22050); i < static_cast<size_t>(0.53 * 22050); ++i)
        quiet = std::max(quiet, std::abs(static_cast<double>(all[2 * i])));
    for (size_t i = static_cast<size_t>(0.40 * 22050); i < static_cast<size_t>(0.44 * 22050); ++i)
        loud = std::max(loud, std::abs(static_cast<double>(all[2 * i + 1])));
    EXPECT_LT(quiet, 200);
    EXPECT_GT(loud, 10000);
}

TEST_F(AudioSourceTest, WhatIsNotAudioGivesOneClearError) {
    const fs::path text = dir_ / "notes.wav";
    std::ofstream(text) << "this is not a sound file";
    const fs::path empty = dir_ / "empty.wav";
    {
        SF_INFO info{};
        info.samplerate = 16000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        sf_close(sf_open(empty.c_str(), SFM_WRITE, &info));
    }
    for (const fs::path& p : {text, empty, dir_ / "missing.mp3"}) {
        SCOPED_TRACE(p.string());
        try {
            (void)readMono(p.string(), 16000);
            FAIL() << "read as audio";
        } catch (const AudioError& e) {
            EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos) << e.what();
        }
    }
}
