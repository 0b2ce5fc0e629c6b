// svk-tool render --speed: the WAVE file holds the element's mix (plain or
// overlapped) stretched exactly as the element panel stretches it.
#include "LessonOnDisk.h"
#include "stretch/RubberBandStretch.h"
#include "stretch/StretchBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Returns the tool's exit status: the tests here expect 0 for a written file and 2 for a refused
// speed.
int render(const std::string& args) {
    return svk::test::runRender(SVK_TOOL_PATH, args);
}

class RenderSpeed : public testing::Test {
protected:
    // disk_ is declared before the three references, so it is built first and they bind to its
    // members.
    svk::test::LessonOnDisk disk_{"svk-render-speed"};
    const fs::path& dir_ = disk_.dir;
    const std::string& lesson_ = disk_.lesson;
    TDorBase& model_ = disk_.model;
};

TEST_F(RenderSpeed, WritesTheMixStretchedAsThePanelPlaysIt) {
    const struct {
        const char* args;
        int32_t tp, no;
        bool overlap;
        double speed;
    } cases[] = {
        {"--type 6 --no 0 --speed 0.75", 6, 0, true, 0.75},
        {"--type 6 --no 0 --plain --speed 1.5", 6, 0, false, 1.5},
        {"--type 5 --no 1 --speed 0.5", 5, 1, true, 0.5},
    };
    // One stretcher with the player's engine serves every case, so each expected sound is
    // stretched the way the panel stretches it.
    const auto stretcher = svk::stretch::makeRubberBandStretcher(svk::stretch::kPlayerEngine);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const fs::path out = dir_ / "out.wav";
        ASSERT_EQ(render(lesson_ + " " + c.args + " -o " + out.string()), 0);
        // MixCount sizes the buffer before MixSet fills it; 75 is the overlap percent the rendered
        // file is compared at.
        std::vector<char> mix(model_.MixCount(c.tp, c.no, c.overlap, 75, 0, false));
        model_.MixSet(c.tp, c.no, c.overlap, 75, mix.data(), 0, false);
        std::string error;
        const auto want =
            svk::stretch::stretchBytes(*stretcher, mix, model_.getDataFormat, c.speed, error);
        ASSERT_TRUE(want) << error;
        std::ifstream in(out, std::ios::binary);
        const std::vector<char> wav{std::istreambuf_iterator<char>(in), {}};
        // The first 44 bytes are taken as the WAVE header and skipped; only the sample bytes after
        // them must equal the stretched mix.
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(std::vector<char>(wav.begin() + 44, wav.end()), *want);
    }
}

TEST_F(RenderSpeed, RefusesASpeedOffTheScale) {
    const std::string out = (dir_ / "bad.wav").string();
    // 0.52 lies between steps, 2 and 0.45 lie outside the range, and x and nan are not numbers:
    // each gives status 2 and leaves no file behind.
    for (const char* speed : {"0.52", "2", "0.45", "x", "nan"}) {
        EXPECT_EQ(render(lesson_ + " --type 6 --no 0 --speed " + speed + " -o " + out), 2) << speed;
        EXPECT_FALSE(fs::exists(out)) << speed;
    }
}

} // namespace
