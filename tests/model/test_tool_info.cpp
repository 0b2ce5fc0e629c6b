// svk-tool info/check on written lessons: the JSON carries the loaded model
// under its own field names with texts in UTF-8; a bad file gives exit
// status 1, nothing on standard output and the error on standard error.
#include "LessonFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace svk::test;
namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status;
    std::string out;
};

ToolRun run(const std::string& args) {
    const std::string cmd = std::string(SVK_TOOL_PATH) + " " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    ToolRun r{-1, {}};
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class ToolInfo : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("svk-tool-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::vector<char>& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
        return p.string();
    }
    fs::path dir_;
};

TEST_F(ToolInfo, JsonShowsTheModelAsLoaded) {
    TDorBase m = smallModel();
    const ToolRun r = run("info --json " + write("a.svk", lessonBytes(m, {.announcement = true})));
    ASSERT_EQ(r.status, 0);
    for (const char* piece : {
             "\"DorTitle\":\"Small lesson\"",
             "\"RecordingBytes\":160000",
             "\"AnnounceBytes\":32000",
             "\"EWdCt\":8",
             "\"Jpn\":\"あい\"",            // converted from code page 932
             "\"selWPStp\":8",              // chapters on top: type 8, nothing current
             "\"LsnClstNw\":0,\"LsnCt\":2", // cluster 0 selected
             "\"LsnAct\":7",
             "\"ClOvSt\":0,\"ClOvEd\":30",
             "\"St\":0.5,\"Ed\":0.90000000000000002", // Reals read back exactly
             "\"Lsn\":[{\"Qyn\":false",
         })
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
    // Without a cluster the drill has no lesson to start at.
    const ToolRun none =
        run("info --json " + write("none.svk", lessonBytes(m, {.lessons = false})));
    ASSERT_EQ(none.status, 0);
    EXPECT_NE(none.out.find("\"LsnClstNw\":-1,\"LsnCt\":0,\"LsnNw\":0,\"LsnAct\":0"),
              std::string::npos);
}

TEST_F(ToolInfo, BadFileFailsWithNothingOnStandardOutput) {
    TDorBase m = smallModel();
    auto bytes = lessonBytes(m);
    bytes.resize(bytes.size() - 1);
    const std::string path = write("bad.svk", bytes);
    const ToolRun info = run("info --json " + path);
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.out, "");
    const ToolRun check = run("check " + path);
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("Data Format Errror: block C (lessons), lesson 1, lsCmJ"),
              std::string::npos)
        << check.out;
}

TEST_F(ToolInfo, CheckSaysAFileIsFineOrWhatWillNotPlay) {
    TDorBase m = smallModel();
    ToolRun r = run("check " + write("good.svk", lessonBytes(m)));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("fine"), std::string::npos);
    m.LsnClst[1].no = 99; // names a word that does not exist
    r = run("check " + write("odd.svk", lessonBytes(m)));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("lesson 1, no: element 99 does not exist"), std::string::npos) << r.out;
}

} // namespace
