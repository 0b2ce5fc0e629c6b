// svk-tool render against the mixer: the WAVE file it writes holds the
// recording's format and exactly the buffer that MixCount/MixSet make.
#include "LessonOnDisk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes.
std::vector<char> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Copies four bytes into a host integer, so it matches the little-endian WAVE field only on a
// little-endian host. It has no bounds check; the ASSERT_GE on 44 bytes below keeps every read
// inside the header.
uint32_t le32(const std::vector<char>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t le16(const std::vector<char>& b, size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// Returns the tool's exit status. The tests expect 0 on success, nonzero on refusal, and exactly 1
// for an unreadable lesson or an unwritable output path.
int run(const std::string& args) {
    return svk::test::runRender(SVK_TOOL_PATH, args);
}

// The lesson on disk gets announcements so that type 40 elements can be rendered.
svk::test::FileParts withAnnouncement() {
    svk::test::FileParts parts;
    parts.announcement = true;
    return parts;
}

class RenderTool : public testing::Test {
protected:
    // The directory name carries the current test's name, so each test works in its own directory.
    // disk_ is declared first so it is built before the three references below bind to its
    // members.
    svk::test::LessonOnDisk disk_{std::string("svk-render-") +
                                      testing::UnitTest::GetInstance()->current_test_info()->name(),
                                  withAnnouncement()};
    const fs::path& dir_ = disk_.dir;
    const std::string& lesson_ = disk_.lesson;
    TDorBase& model_ = disk_.model;
};

} // namespace

TEST_F(RenderTool, WritesTheMixedElementAsAWaveFile) {
    struct Case {
        const char* args;
        int32_t tp, no;
        bool fg;
        double ov;
        uint32_t ofs;
        bool mute;
    };
    // Each case pairs the tool arguments with the values the test passes to MixCount/MixSet
    // itself. Where an argument is absent the case uses overlap 75, offset 0 and no mute, and
    // --plain maps to fg false.
    const Case cases[] = {
        {"--type 6 --no 0", 6, 0, true, 75, 0, false},
        {"--type 6 --no 0 --overlap 100", 6, 0, true, 100, 0, false},
        {"--type 5 --no 0 --plain", 5, 0, false, 75, 0, false},
        {"--type 2 --no 3 --offset 800", 2, 3, true, 75, 800, false},
        {"--type 40 --no 1", 40, 1, true, 75, 0, false},
        {"--type 6 --no 1 --mute", 6, 1, true, 75, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Every case writes to the same path, so each run overwrites the last file.
        const fs::path out = dir_ / "out.wav";
        ASSERT_EQ(run(lesson_ + " " + c.args + " -o " + out.string()), 0);

        // want is zero-filled up to end and MixSet writes from ofs onward. With --offset 800, the
        // first 800 bytes of the expected data are zeros, and the file must contain them too.
        const uint32_t end = model_.MixCount(c.tp, c.no, c.fg, c.ov, c.ofs, c.mute);
        std::vector<char> want(end, 0);
        model_.MixSet(c.tp, c.no, c.fg, c.ov, want.data(), c.ofs, c.mute);

        const std::vector<char> wav = readAll(out);
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(std::string(wav.data(), 4), "RIFF");
        // The RIFF size excludes the 8 bytes of the "RIFF" id and the size field itself.
        EXPECT_EQ(le32(wav, 4), wav.size() - 8);
        EXPECT_EQ(std::string(wav.data() + 8, 8), "WAVEfmt ");
        // Offsets 20 to 34 are the format fields of a 44-byte header with a 16-byte fmt chunk.
        // Each must equal the recording's format.
        const tWAVEFORMATEX& f = model_.getDataFormat;
        EXPECT_EQ(le16(wav, 20), f.wFormatTag);
        EXPECT_EQ(le16(wav, 22), f.nChannels);
        EXPECT_EQ(le32(wav, 24), f.nSamplesPerSec);
        EXPECT_EQ(le32(wav, 28), f.nAvgBytesPerSec);
        EXPECT_EQ(le16(wav, 32), f.nBlockAlign);
        EXPECT_EQ(le16(wav, 34), f.wBitsPerSample);
        EXPECT_EQ(std::string(wav.data() + 36, 4), "data");
        // The data size must be end, and everything after byte 44 must be exactly want, so no
        // further chunk or padding may follow.
        EXPECT_EQ(le32(wav, 40), end);
        EXPECT_EQ(std::vector<char>(wav.begin() + 44, wav.end()), want);
    }
}

TEST_F(RenderTool, RefusesWhatItCannotRender) {
    const std::string out = (dir_ / "bad.wav").string();
    const std::string cases[] = {
        "--type 6 --no 99 -o " + out,            // no such element
        "--type 7 --no 0 -o " + out,             // a type without sound
        "--type 6 --no 0 --offset 3 -o " + out,  // not a whole frame
        "--type 6 --no 0 --overlap x -o " + out, // not a number
        "--type 6 -o " + out,                    // no element number
        "--type 6 --no 0",                       // no output
    };
    for (const std::string& args : cases) {
        // Besides failing, the tool must leave no output file behind, even partly written.
        EXPECT_NE(run(lesson_ + " " + args), 0) << args;
        EXPECT_FALSE(fs::exists(out)) << args;
    }
    EXPECT_EQ(run((dir_ / "missing.svk").string() + " --type 6 --no 0 -o " + out), 1);
    EXPECT_EQ(run(lesson_ + " --type 6 --no 0 -o " + (dir_ / "no" / "x.wav").string()), 1);
}
