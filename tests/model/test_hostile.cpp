// Hostile and faulty input to svk-tool: special files never block it, a tiny
// lesson cannot make it allocate gigabytes, check names every value the
// player refuses or plays as silence, and no output lands on an input or
// through a device.
#include "LessonFixtures.h"
#include "audio/LessonReadAhead.h"
#include "model/SoundLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace svk::test;
namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status;
    std::string out; // standard output and standard error
};

// Runs svk-tool under a time limit: status 124 means it hung.
ToolRun tool(const std::string& args) {
    const std::string cmd =
        "timeout 30 " + std::string(SVK_TOOL_PATH) + " " + args + " 2>&1 </dev/null";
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

class Hostile : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("svk-hostile-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::vector<char>& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
        return p.string();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path dir_;
};

TEST_F(Hostile, AFifoNamedLikeALessonIsRefusedAtOnce) {
    const std::string fifo = path("x.svk");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& args :
         {"check " + fifo, "info " + fifo, "info --json " + fifo,
          "render " + fifo + " --type 2 --no 0 -o " + path("o.wav"),
          "play " + fifo + " --type 2 --no 0 --audio=null", "drill " + fifo + " --press OK"}) {
        SCOPED_TRACE(args);
        const ToolRun r = tool(args);
        EXPECT_NE(r.status, 124) << "hung";
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.out.find("not a regular file"), std::string::npos) << r.out;
    }
}

TEST_F(Hostile, CheckNamesEveryValueThePlayerRefusesOrPlaysAsSilence) {
    TDorBase m = smallModel();
    m.EWd()[1].Ed = 24000; // a word "lasting" 24000 s in a 5 s recording
    m.DorSigEx = std::nan("");
    m.DorIntv = 1e308;
    m.ESn()[0].ClOvEd = std::nan("");
    addCluster(m, "hostile",
               {lessonOf(kTypeWord, 1), lessonOf(kTypeSentence, 0), lessonOf(kTypeWord, 0, true)});
    TLesson* l = &m.LsnClst[m.LsnClst.size() - 3];
    l[1].tm = 20000;
    l[1].ps = 20000;
    l[1].ov = std::nan("");
    l[2].lsPs = 20000;
    l[2].lsNo = 5; // one announcement only
    const ToolRun r = tool("check " + write("bad.svk", lessonBytes(m, {.announcement = true})));
    EXPECT_EQ(r.status, 1);
    for (const char* piece : {
             "gain of the recording: nan is outside 0 to 16",
             "interval between repeats: 1e+308 is outside 0 to 60",
             "overlap shares of 1 sentences",
             "lesson 2, word 1 (type 2) would sound 23999.",
             "lesson 3, tm: 20000 repeats is outside 1 to 100",
             "lesson 3, ov: nan is outside 0 to 100",
             "lesson 3, ps: a pause of 20000 s",
             "lesson 4, lsPs: a guide pause of 20000 s",
             "lesson 4, lsNo: guide announcement 5 does not exist",
         })
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
}

TEST_F(Hostile, RenderAndPlayRefuseLongSoundsBeforeAllocating) {
    TDorBase m = smallModel();
    m.EWd()[1].Ed = 24000;
    m.EWd()[2].Ed = m.EWd()[2].St; // an empty element
    const std::string lesson = write("a.svk", lessonBytes(m));
    const std::string out = path("o.wav");
    ToolRun r = tool("render " + lesson + " --type 2 --no 1 -o " + out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("word 1 (type 2) would sound"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out));
    r = tool("play " + lesson + " --type 2 --no 1 --plain --audio=null");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("word 1 (type 2) would sound"), std::string::npos) << r.out;
    // A far offset before an empty element: refused, not 4 GB of silence.
    r = tool("render " + lesson + " --type 2 --no 2 --offset 4294967292 -o " + out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("a sound may take at most"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Hostile, RenderNeverWritesOverItsInputOrThroughADevice) {
    const std::vector<char> bytes = lessonBytes(smallModel());
    const std::string lesson = write("a.svk", bytes);
    const std::string original = slurp(lesson);
    // The lesson itself, by another spelling and through a link.
    fs::create_symlink(lesson, path("link.wav"));
    for (const std::string& o : {lesson, (dir_ / "." / "a.svk").string(), path("link.wav")}) {
        SCOPED_TRACE(o);
        const ToolRun r = tool("render " + lesson + " --type 2 --no 0 -o " + o);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("is the lesson itself"), std::string::npos) << r.out;
        EXPECT_EQ(slurp(lesson), original);
    }
    // A FIFO as the output is refused, not waited on nor replaced.
    const std::string fifo = path("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ToolRun r = tool("render " + lesson + " --type 2 --no 0 -o " + fifo);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("not a regular file"), std::string::npos) << r.out;
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A link to another file: the link is replaced, its target kept.
    const std::string target = path("target.txt");
    std::ofstream(target) << "keep";
    fs::create_symlink(target, path("linked.wav"));
    r = tool("render " + lesson + " --type 2 --no 0 -o " + path("linked.wav"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(slurp(target), "keep");
    EXPECT_FALSE(fs::is_symlink(path("linked.wav")));
    EXPECT_EQ(slurp(path("linked.wav")).substr(0, 4), "RIFF");
    // Nothing temporary is left behind.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(Hostile, TheReadAheadThreadRefusesAFifoInsteadOfWaiting) {
    const std::string fifo = path("x.svk");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    svk::LessonReadAhead ahead(fifo);
    ahead.read(); // the worker's body: returns at once
    const TDorBase fresh;
    EXPECT_THROW(ahead.take(fifo, fresh, tWAVEFORMATEX{}), svk::OpenError);
}

// A lesson that repeats its element 20000 times: the sound is refused before
// anything is allocated and the drill goes on as if it had ended.
TEST_F(Hostile, TheDrillGoesOnPastARefusedSound) {
    TDorBase m = smallModel();
    m.LsnClst[0].tm = 20000;
    m.LsnClst[0].lsEx = false;
    const ToolRun r = tool("drill " + write("a.svk", lessonBytes(m)) + " --press OK,OK,OK");
    EXPECT_EQ(r.status, 0) << r.out;
    // The drill reaches the second lesson (word 3) instead of waiting for the sound.
    EXPECT_NE(r.out.find("lesson 1/2"), std::string::npos) << r.out;
}

} // namespace
