// Test material made by the tests themselves: WAV files of test signals,
// video files with labelled audio and subtitle tracks from the ffmpeg
// command-line tool, and header patches that make a file claim far more
// audio than it holds.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace svk::test {

namespace fs = std::filesystem;

// A gliding tone with a short pause in the middle: its timing is visible.
inline float glide(double t) {
    if (t > 0.45 && t < 0.55) return 0.0f;
    const double f = 300 + 400 * t;
    return static_cast<float>(0.5 * std::sin(2 * M_PI * f * t));
}

// A steady low tone: the other track's sound, told apart from the glide.
inline float hum(double t) {
    return static_cast<float>(0.4 * std::sin(2 * M_PI * 220 * t));
}

inline void putLe(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string waveHeader(int rate, int channels, int bits, uint32_t dataBytes) {
    std::string h = "RIFF";
    putLe(h, 36 + dataBytes, 4);
    h += "WAVEfmt ";
    putLe(h, 16, 4);
    putLe(h, 1, 2);
    putLe(h, static_cast<uint32_t>(channels), 2);
    putLe(h, static_cast<uint32_t>(rate), 4);
    putLe(h, static_cast<uint32_t>(rate * channels * bits / 8), 4);
    putLe(h, static_cast<uint32_t>(channels * bits / 8), 2);
    putLe(h, static_cast<uint32_t>(bits), 2);
    h += "data";
    putLe(h, dataBytes, 4);
    return h;
}

// A 16-bit WAV file of `fn` on every channel.
inline fs::path writeWave(const fs::path& p, int rate, int channels, double seconds,
                          float (*fn)(double)) {
    const auto frames = static_cast<uint32_t>(std::lround(seconds * rate));
    std::string data;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<int16_t>(std::lround(fn(static_cast<double>(i) / rate) * 32767.0));
        for (int c = 0; c < channels; ++c)
            putLe(data, static_cast<uint16_t>(v), 2);
    }
    std::ofstream(p, std::ios::binary)
        << waveHeader(rate, channels, 16, static_cast<uint32_t>(data.size())) << data;
    return p;
}

// An 8-bit mono WAV file of `frames` frames of silence.
inline void writeSilentU8Wave(const fs::path& p, int rate, int64_t frames) {
    std::ofstream out(p, std::ios::binary);
    out << waveHeader(rate, 1, 8, static_cast<uint32_t>(frames));
    const std::string block(1 << 16, static_cast<char>(0x80));
    for (int64_t left = frames; left > 0; left -= static_cast<int64_t>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(
                                    std::min<int64_t>(left, static_cast<int64_t>(block.size()))));
}

inline std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

inline bool haveFfmpeg() {
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// Runs the ffmpeg command-line tool quietly; true when it succeeded.
inline bool ffmpeg(const std::string& args) {
    return std::system(
               ("ffmpeg -nostdin -loglevel error -y " + args + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline bool patchFile(const fs::path& from, const fs::path& to, bool (*patch)(std::string&)) {
    std::string bytes = readBytes(from);
    if (!patch(bytes)) return false;
    std::ofstream(to, std::ios::binary) << bytes;
    return true;
}

// The WAV data chunk claims about 2 GB.
inline bool claimWaveData(std::string& b) {
    const size_t at = b.find("data");
    if (at == std::string::npos || at + 8 > b.size()) return false;
    std::string size;
    putLe(size, 0x7FFFFFF0u, 4);
    b.replace(at + 4, 4, size);
    return true;
}

// FLAC's STREAMINFO claims 2^36 - 1 frames (its 36-bit field full).
inline bool claimFlacFrames(std::string& b) {
    if (b.size() < 42 || b.compare(0, 4, "fLaC") != 0) return false;
    // 4 bytes "fLaC", 4 of block header, then the total starts 13.5 bytes in.
    b[8 + 13] = static_cast<char>(b[8 + 13] | 0x0F);
    for (int i = 14; i < 18; ++i)
        b[static_cast<size_t>(8 + i)] = static_cast<char>(0xFF);
    return true;
}

inline uint32_t oggCrc(const std::string& page) {
    uint32_t crc = 0;
    for (unsigned char c : page) {
        crc ^= static_cast<uint32_t>(c) << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The last Ogg page's granule position claims 2^40 frames (checksum redone).
inline bool claimOggGranule(std::string& b) {
    const size_t at = b.rfind("OggS");
    if (at == std::string::npos || at + 27 > b.size()) return false;
    const size_t segments = static_cast<unsigned char>(b[at + 26]);
    size_t len = 27 + segments;
    for (size_t i = 0; i < segments; ++i)
        len += static_cast<unsigned char>(b[at + 27 + i]);
    if (at + len > b.size()) return false;
    for (int i = 0; i < 8; ++i)
        b[at + 6 + static_cast<size_t>(i)] = static_cast<char>(i == 5 ? 0x01 : 0x00);
    for (int i = 0; i < 4; ++i)
        b[at + 22 + static_cast<size_t>(i)] = 0;
    const uint32_t crc = oggCrc(b.substr(at, len));
    for (int i = 0; i < 4; ++i)
        b[at + 22 + static_cast<size_t>(i)] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return true;
}

// The MP3's Xing (or Info) header claims 2 million frames.
inline bool claimXingFrames(std::string& b) {
    size_t at = b.find("Xing");
    if (at == std::string::npos) at = b.find("Info");
    if (at == std::string::npos || at + 12 > b.size()) return false;
    if (!(static_cast<unsigned char>(b[at + 7]) & 1)) return false;
    const uint32_t frames = 2000000;
    for (int i = 0; i < 4; ++i)
        b[at + 8 + static_cast<size_t>(i)] = static_cast<char>((frames >> (8 * (3 - i))) & 0xFF);
    return true;
}

// A lesson video as a learner has one: a still picture, a Japanese-labelled
// audio track (the hum) before the English one (the glide, titled
// "English"), and the given English and Japanese subtitles as tracks.
// `container` is "mkv" (SubRip tracks) or "mp4" (MPEG-4 timed text).
inline fs::path
makeLessonVideo(const fs::path& dir, const std::string& container = "mkv",
                const std::string& enSrt = "1\n00:00:00,100 --> 00:00:00,400\nHello there.\n",
                const std::string& jaSrt = "1\n00:00:00,100 --> 00:00:00,400\nこんにちは。\n") {
    const fs::path en = writeWave(dir / "track-en.wav", 16000, 1, 1.0, glide);
    const fs::path ja = writeWave(dir / "track-ja.wav", 16000, 1, 1.0, hum);
    std::ofstream(dir / "track-en.srt") << enSrt;
    std::ofstream(dir / "track-ja.srt") << jaSrt;
    const fs::path out = dir / ("lesson." + container);
    // FLAC in Matroska: AAC there keeps its encoder delay on the time line.
    const std::string codecs =
        container == "mp4" ? "-c:a aac -b:a 128k -c:s mov_text" : "-c:a flac -c:s srt";
    const bool ok =
        ffmpeg("-f lavfi -i color=c=blue:s=64x48:r=5:d=1 -i " + quoted(ja) + " -i " + quoted(en) +
               " -i " + quoted(dir / "track-en.srt") + " -i " + quoted(dir / "track-ja.srt") +
               " -map 0:v -map 1:a -map 2:a -map 3:s -map 4:s -c:v mpeg4 " + codecs +
               " -metadata:s:a:0 language=jpn -metadata:s:a:1 language=eng"
               " -metadata:s:a:1 title=English -metadata:s:s:0 language=eng"
               " -metadata:s:s:1 language=jpn " +
               quoted(out));
    EXPECT_TRUE(ok) << "ffmpeg could not make " << out;
    return out;
}

// A fresh folder per test; the test is skipped where the ffmpeg command
// (which makes the material) is missing.
class MediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveFfmpeg()) GTEST_SKIP() << "the ffmpeg command is not installed";
        dir_ = fs::temp_directory_path() /
               ("svk-media-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path dir_;
};

} // namespace svk::test
