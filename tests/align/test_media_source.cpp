// The audio of video and podcast files read through FFmpeg: containers and
// codings made here by the ffmpeg command-line tool from a test signal, the
// English track chosen among labelled ones, one error code for each way a
// file cannot be read, and lengths that come from the audio, never from a
// header that lies about them.
#include "MediaFixtures.h"
#include "align/AudioSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using namespace svk::align;
using namespace svk::test;

namespace {

// Relative RMS difference between a reading at 16 kHz and the test signal,
// after lining up a coding's delay of up to 3 ms either way.
double mismatch(const std::vector<int16_t>& x, float (*want)(double)) {
    double best = 1e9;
    for (int shift = -48; shift <= 48; shift += 4) {
        double diff = 0, ref = 0;
        for (size_t i = 100; i + 100 < x.size(); ++i) {
            const double w = want((static_cast<double>(i) + shift) / 16000) * 32768.0;
            diff += (x[i] - w) * (x[i] - w);
            ref += w * w;
        }
        best = std::min(best, std::sqrt(diff / ref));
    }
    return best;
}

AudioFailure failureOf(const fs::path& p, AudioTrack track = AudioTrack::Auto) {
    try {
        (void)readMono(p.string(), track, 16000);
    } catch (const AudioError& e) {
        EXPECT_NE(std::string(e.what()).find(p.filename().string()), std::string::npos) << e.what();
        return e.code();
    }
    ADD_FAILURE() << p << " was read";
    return AudioFailure::Internal;
}

class MediaSourceTest : public MediaTest {};

} // namespace

TEST_F(MediaSourceTest, EveryContainerAndCodingReadsAsTheSameSamples) {
    const fs::path wav = writeWave(dir_ / "tone.wav", 48000, 2, 1.0, glide);
    struct Case {
        const char* name;
        const char* args;
        double tolerance;
    };
    const Case cases[] = {
        {"a.wav", "-c:a pcm_s16le", 0.01},
        {"a.flac", "-c:a flac", 0.01},
        {"a.mp3", "-c:a libmp3lame -b:a 192k", 0.2},
        {"a.m4a", "-c:a aac -b:a 192k", 0.2},
        {"a.opus", "-c:a libopus -b:a 128k", 0.25},
        {"a.ogg", "-c:a libvorbis -q:a 6", 0.2},
        {"v.mp4",
         "-f lavfi -i color=c=blue:s=64x48:r=5 -map 1:v -map 0:a -shortest -c:v mpeg4 -c:a aac "
         "-b:a 192k",
         0.2},
        {"v.mov",
         "-f lavfi -i color=c=red:s=64x48:r=5 -map 1:v -map 0:a -shortest -c:v mjpeg -c:a "
         "pcm_s16le",
         0.01},
        {"v.mkv",
         "-f lavfi -i color=c=green:s=64x48:r=5 -map 1:v -map 0:a -shortest -c:v mpeg4 -c:a flac",
         0.01},
        {"v.webm",
         "-f lavfi -i color=c=white:s=64x48:r=5 -map 1:v -map 0:a -shortest -c:v libvpx -c:a "
         "libopus -b:a 128k",
         0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir_ / c.name;
        ASSERT_TRUE(ffmpeg("-i " + quoted(wav) + " " + c.args + " " + quoted(out)));
        const AudioInfo info = probeAudio(out.string());
        EXPECT_EQ(info.channels, 2);
        EXPECT_NEAR(info.seconds(), 1.0, 0.03);
        const std::vector<int16_t> x = readMono(out.string(), 16000);
        EXPECT_EQ(static_cast<int64_t>(x.size()),
                  convertedFrames(info.frames, info.sampleRate, 16000));
        EXPECT_LT(mismatch(x, glide), c.tolerance);
    }
}

TEST_F(MediaSourceTest, TheEnglishTrackIsReadWhereTracksAreLabelled) {
    const fs::path video = makeLessonVideo(dir_);
    const std::vector<AudioTrackInfo> tracks = listAudioTracks(video.string());
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].language, "jpn");
    EXPECT_EQ(tracks[1].language, "eng");
    EXPECT_EQ(tracks[1].title, "English");
    EXPECT_EQ(tracks[1].codec, "flac");
    EXPECT_EQ(tracks[1].channels, 1);
    EXPECT_NEAR(tracks[1].seconds, 1.0, 0.1);
    EXPECT_EQ(defaultAudioTrack(tracks), tracks[1].index);

    // Auto reads the English track, though it is the second; the other is
    // read when asked for by its index.
    const AudioInfo info = probeAudio(video.string());
    EXPECT_EQ(info.track, tracks[1].index);
    EXPECT_LT(mismatch(readMono(video.string(), 16000), glide), 0.2);
    EXPECT_LT(mismatch(readMono(video.string(), AudioTrack{tracks[0].index}, 16000), hum), 0.2);

    // Unlabelled tracks: the first; an English label in any usual form wins.
    std::vector<AudioTrackInfo> plain = {{3, "", "", "aac", 2, 0}, {5, "", "", "aac", 2, 0}};
    EXPECT_EQ(defaultAudioTrack(plain), 3);
    for (const char* tag : {"en", "eng", "EN-us", "English"}) {
        plain[1].language = tag;
        EXPECT_EQ(defaultAudioTrack(plain), 5) << tag;
    }
    EXPECT_EQ(defaultAudioTrack({}), -1);
}

TEST_F(MediaSourceTest, EachWayAFileCannotBeReadHasItsOwnCode) {
    const fs::path wav = writeWave(dir_ / "tone.wav", 16000, 1, 1.0, glide);
    std::ofstream(dir_ / "notes.mp4") << "these are notes, not a film";
    writeWave(dir_ / "empty.wav", 16000, 1, 0.0, glide);
    fs::create_directories(dir_ / "folder.mp3");
    ASSERT_EQ(::mkfifo((dir_ / "pipe.wav").c_str(), 0600), 0);
    ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=blue:s=64x48:r=5 -t 1 -c:v mpeg4 " +
                       quoted(dir_ / "silent.mp4")));
    ASSERT_TRUE(ffmpeg("-i " + quoted(wav) +
                       " -c:a aac -encryption_scheme cenc-aes-ctr "
                       "-encryption_key 76a6c65c5ea762046bd749a2e632ccbb "
                       "-encryption_kid a7e61c373e219033c21091fa607bf3b8 " +
                       quoted(dir_ / "protected.m4a")));
    // An MP4 cut off before its index, as an interrupted download leaves it.
    ASSERT_TRUE(ffmpeg("-i " + quoted(wav) + " -c:a aac " + quoted(dir_ / "whole.m4a")));
    {
        std::ifstream in(dir_ / "whole.m4a", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(dir_ / "cut.m4a", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    const struct {
        const char* name;
        AudioFailure code;
    } cases[] = {
        {"missing.wav", AudioFailure::CannotOpen}, {"folder.mp3", AudioFailure::NotAFile},
        {"pipe.wav", AudioFailure::NotAFile},      {"notes.mp4", AudioFailure::NotMedia},
        {"silent.mp4", AudioFailure::NoAudio},     {"protected.m4a", AudioFailure::Encrypted},
        {"cut.m4a", AudioFailure::Damaged},        {"empty.wav", AudioFailure::Empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(dir_ / c.name), c.code);
    }
    // A stream that is not audio (the picture) is no track to read.
    EXPECT_EQ(failureOf(dir_ / "silent.mp4", AudioTrack{0}), AudioFailure::NoAudio);
    EXPECT_EQ(failureOf(wav, AudioTrack{1}), AudioFailure::NoSuchTrack);
    // A name that would be a protocol to FFmpeg is a file name.
    fs::copy_file(wav, dir_ / "concat:tone.wav|tone.wav");
    EXPECT_EQ(readMono((dir_ / "concat:tone.wav|tone.wav").string(), 16000).size(), 16000u);
}

// Headers claiming far more frames than the file holds: the claim is never
// reserved or padded to; the length is what the audio decodes to.
TEST_F(MediaSourceTest, ALengthAHeaderClaimsIsNotBelieved) {
    const fs::path wav = writeWave(dir_ / "tone.wav", 44100, 1, 1.0, glide);
    ASSERT_TRUE(ffmpeg("-i " + quoted(wav) + " -c:a flac " + quoted(dir_ / "a.flac")));
    ASSERT_TRUE(ffmpeg("-i " + quoted(wav) + " -c:a libvorbis " + quoted(dir_ / "a.ogg")));
    ASSERT_TRUE(
        ffmpeg("-i " + quoted(wav) + " -c:a libmp3lame -b:a 64k " + quoted(dir_ / "a.mp3")));
    const struct {
        const char* name;
        bool (*patch)(std::string&);
        int64_t slack; // the end trimming a coding takes from the claim
    } cases[] = {
        {"tone.wav", claimWaveData, 0},
        {"a.flac", claimFlacFrames, 0},
        {"a.ogg", claimOggGranule, 2048},
        {"a.mp3", claimXingFrames, 2 * 1152},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path honest = dir_ / c.name;
        const int64_t frames = probeAudio(honest.string()).frames;
        const fs::path liar = dir_ / (std::string("liar-") + c.name);
        ASSERT_TRUE(patchFile(honest, liar, c.patch));
        const AudioInfo info = probeAudio(liar.string());
        EXPECT_NEAR(static_cast<double>(info.frames), static_cast<double>(frames),
                    static_cast<double>(c.slack));
        EXPECT_EQ(static_cast<int64_t>(readMono(liar.string(), 16000).size()),
                  convertedFrames(info.frames, info.sampleRate, 16000));
        int64_t stereo = 0;
        streamStereo(liar.string(), 22050,
                     [&](std::span<const int16_t> s) { stereo += static_cast<int64_t>(s.size()); });
        EXPECT_EQ(stereo, 2 * convertedFrames(info.frames, info.sampleRate, 22050));
    }
}

TEST_F(MediaSourceTest, ARecordingOverThreeHoursIsRefused) {
    // 8-bit silence at 1000 Hz keeps three hours small.
    const auto limit = static_cast<int64_t>(kMaxRecordingSeconds * 1000);
    writeSilentU8Wave(dir_ / "just.wav", 1000, limit);
    writeSilentU8Wave(dir_ / "over.wav", 1000, limit + 1000);
    EXPECT_EQ(probeAudio((dir_ / "just.wav").string()).frames, limit);
    EXPECT_EQ(failureOf(dir_ / "over.wav"), AudioFailure::TooLong);
}

TEST_F(MediaSourceTest, ACountIsKeptOnlyForTheUnchangedFile) {
    const fs::path p = dir_ / "grows.wav";
    writeWave(p, 16000, 1, 1.0, glide);
    EXPECT_EQ(probeAudio(p.string()).frames, 16000);
    writeWave(p, 16000, 1, 2.0, glide);
    EXPECT_EQ(probeAudio(p.string()).frames, 32000);
    EXPECT_EQ(readMono(p.string(), 16000).size(), 32000u);
}

// Speech as a learner's video holds it: festival's voice under a still
// picture, coded as AAC in MP4. The sound stays on the speech's own time
// line (the coding's delay is taken off), so word times carry over.
TEST_F(MediaSourceTest, SpeechInAVideoKeepsItsTimeLine) {
    if (std::system("text2wave -h >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "festival's text2wave is not installed";
    const fs::path text = dir_ / "words.txt", speech = dir_ / "speech.wav",
                   video = dir_ / "speech.mp4";
    std::ofstream(text) << "Hello there, my friend. Please close the window.";
    ASSERT_EQ(
        std::system(
            ("text2wave -o " + quoted(speech) + " " + quoted(text) + " >/dev/null 2>&1").c_str()),
        0);
    ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=gray:s=64x48:r=1 -i " + quoted(speech) +
                       " -map 0:v -map 1:a -shortest -c:v mpeg4 -c:a aac -b:a 128k " +
                       quoted(video)));
    const std::vector<int16_t> want = readMono(speech.string(), 16000);
    const std::vector<int16_t> got = readMono(video.string(), 16000);
    ASSERT_GT(want.size(), 16000u);
    // AAC may end in up to a frame and a half of its padding.
    EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(want.size()), 1600);
    // The best match lies within a millisecond and is close.
    double best = -1;
    int bestShift = 0;
    const size_t n = std::min(want.size(), got.size()) - 200;
    for (int shift = -48; shift <= 48; ++shift) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 100; i < n; ++i) {
            const double x = want[i], y = got[static_cast<size_t>(static_cast<int>(i) + shift)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double r = xy / std::sqrt(xx * yy + 1e-9);
        if (r > best) {
            best = r;
            bestShift = shift;
        }
    }
    EXPECT_GT(best, 0.9);
    EXPECT_LE(std::abs(bestShift), 16);
}
