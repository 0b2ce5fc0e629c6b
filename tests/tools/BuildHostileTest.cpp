// svk-build against hostile places and files, run as the learner runs it:
// devices, FIFOs and folders where files belong, outputs that cannot be
// written or that name the lesson, transcripts too large, words too long,
// a SIGTERM in the middle, two builds to one output, and links planted at
// temporary names. Every refusal comes at once and leaves the folder as it was.
#include "model/FileAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The transcript cap svk-build states (1 MiB).
constexpr size_t kTranscriptCap = 1u << 20;

class BuildHostile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/svk-buildhostile-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        // Three seconds of quiet at 16 kHz, and a transcript that says about that much.
        const std::string wav = (dir_ / "talk.wav").string();
        std::ofstream out(wav, std::ios::binary);
        const uint32_t frames = 16000 * 3, bytes = frames * 2;
        const auto le32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.put(char((v >> (8 * i)) & 0xFF));
        };
        const auto le16 = [&](uint16_t v) {
            out.put(char(v & 0xFF));
            out.put(char(v >> 8));
        };
        out << "RIFF";
        le32(36 + bytes);
        out << "WAVEfmt ";
        le32(16);
        le16(1);
        le16(1);
        le32(16000);
        le32(32000);
        le16(2);
        le16(16);
        out << "data";
        le32(bytes);
        for (uint32_t i = 0; i < frames; ++i)
            le16(uint16_t(int16_t((i * 7919) % 200) - 100));
        out.close();
        std::ofstream(dir_ / "talk.txt") << "She found a seat near the window.\n";
        ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
        fs::create_directories(dir_ / "folder");
        before_ = listing();
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_ / "locked", fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }

    // What the folder holds, with sizes: a refused build changes none of it.
    std::set<std::string> listing() const {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) {
            std::error_code ec;
            const auto size = e.is_regular_file(ec) ? e.file_size(ec) : 0;
            out.insert(fs::relative(e.path(), dir_).string() + " " + std::to_string(size));
        }
        return out;
    }

    // Runs svk-build in the folder (stdin closed) and returns its exit code
    // (124: it hung until the timeout) and what it said.
    int run(const std::string& args, std::string& said) {
        const std::string line = "cd '" + dir_.string() + "' && timeout 60 " + SVK_BUILD_PATH +
                                 " " + args + " </dev/null 2>&1";
        FILE* p = ::popen(line.c_str(), "r");
        said.clear();
        std::array<char, 4096> buf{};
        size_t n = 0;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
            said.append(buf.data(), n);
        const int rc = ::pclose(p);
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    fs::path dir_;
    std::set<std::string> before_;
};

} // namespace

// Files that are not files: each refused at once with a sentence that says
// what it is, nothing read from it and nothing written.
TEST_F(BuildHostile, DevicesFifosAndFoldersAsInputsAreRefusedAtOnce) {
    const struct {
        const char* args;
        const char* said;
    } cases[] = {
        {"--recording talk.wav --transcript /dev/zero -o out.svk", "a device or a pipe"},
        {"--recording talk.wav --transcript /dev/urandom -o out.svk", "a device or a pipe"},
        {"--recording talk.wav --transcript pipe -o out.svk", "a device or a pipe"},
        {"--recording talk.wav --transcript folder -o out.svk", "it is a folder"},
        {"--recording pipe --transcript talk.txt -o out.svk", "a device or pipe"},
        {"--recording /dev/zero --transcript talk.txt -o out.svk", "a device or pipe"},
        {"--recording talk.wav --transcript talk.txt -o out.svk --write-script pipe",
         "is a device or a pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string said;
        EXPECT_EQ(1, run(c.args, said)) << said << "(124: it waited on the pipe)";
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.find("empty"), std::string::npos) << said;
        EXPECT_EQ(before_, listing());
    }
}

// Where the outputs go is checked before the recording is read or aligned.
TEST_F(BuildHostile, EveryOutputsPlaceIsCheckedBeforeAnyWork) {
    fs::create_directories(dir_ / "locked");
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    before_ = listing();
    struct Case {
        std::string args, said;
    };
    std::vector<Case> cases = {
        {"-o missing/out.svk", "its folder missing does not exist"},
        {"-o folder", "is a folder"},
        {"-o pipe", "a device or a pipe"},
        {"-o out.svk --write-script out.svk", "are the same file"},
        {"-o out.svk --write-script out.txt", "are the same file"},
        {"-o out.svk --write-script missing/s.script", "its folder missing does not exist"},
        {"-o out.svk --write-script talk.wav", "is the input"},
    };
    if (::geteuid() != 0) // the superuser writes in a read-only folder
        cases.push_back({"-o locked/out.svk", "is read-only or not yours"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string said;
        const int rc = run("--recording talk.wav --transcript talk.txt " + c.args, said);
        EXPECT_TRUE(rc == 1 || rc == 2) << rc << " " << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(before_, listing());
    }
}

// A transcript far larger than any recording can say, and a word no
// letter-to-sound rules should spend minutes on, are refused by their size.
TEST_F(BuildHostile, ATranscriptOverItsCapAndAWordOverItsLengthAreRefused) {
    {
        std::ofstream big(dir_ / "big.txt");
        const std::string line = "She found a seat near the window and opened her book.\n";
        for (size_t n = 0; n <= kTranscriptCap / line.size(); ++n)
            big << line;
        std::ofstream(dir_ / "long.txt") << "She found a " << std::string(20000, 'a') << " seat.\n";
    }
    before_ = listing();
    const struct {
        const char* transcript;
        const char* said;
    } cases[] = {
        {"big.txt", "is larger than 1 MB"},
        {"long.txt", "a word may have at most 64 letters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transcript);
        std::string said;
        EXPECT_EQ(
            1, run(std::string("--recording talk.wav --transcript ") + c.transcript + " -o out.svk",
                   said));
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(before_, listing());
    }
}

#ifdef SVK_DEMO_SCRIPT
// svk-build on the demo script, its temporary folder `tmp`, `ignored` set to
// be ignored before it starts; `sig` is sent once its speech has begun (its
// work folder is there). Its wait status.
static int buildSignalled(const fs::path& tmp, const fs::path& out, int sig, int ignored) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::setenv("TMPDIR", tmp.c_str(), 1);
        if (ignored) ::signal(ignored, SIG_IGN);
        ::execl(SVK_BUILD_PATH, "svk-build", SVK_DEMO_SCRIPT, "-o", out.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 600 && fs::is_empty(tmp); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, sig);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid ? status : -1;
}

// SIGTERM and Ctrl-C stop a build in the middle of its speech and leave no
// temporary file, neither beside the output nor in the temporary folder.
TEST_F(BuildHostile, ASignalStopsTheBuildAndRemovesItsTemporaryFiles) {
    const fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const int status = buildSignalled(tmp, dir_ / "demo.svk", sig, 0);
        ASSERT_NE(status, -1);
        ASSERT_TRUE(WIFEXITED(status)) << "the signal killed it without a clean-up";
        EXPECT_EQ(128 + sig, WEXITSTATUS(status));
        EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
        EXPECT_FALSE(fs::exists(dir_ / "demo.svk"));
    }
}

// A signal ignored by whoever started the build stays ignored: nohup's
// hang-up, and Ctrl-C for a shell's background job, let the build finish.
TEST_F(BuildHostile, ASignalIgnoredAtTheStartLetsTheBuildFinish) {
    const fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    for (const int sig : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        const fs::path out = dir_ / ("demo-" + std::to_string(sig) + ".svk");
        const int status = buildSignalled(tmp, out, sig, sig);
        ASSERT_NE(status, -1);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
        EXPECT_TRUE(fs::exists(out));
    }
}

// Two builds to one output at different rates: both finish, and the lesson
// left is whole, one build's or the other's, never a mixture.
TEST_F(BuildHostile, TwoBuildsToOneOutputEachWriteTheirOwnTemporaryFile) {
    std::string a, b;
    std::thread other([&] {
        std::string said;
        EXPECT_EQ(0, run(std::string(SVK_DEMO_SCRIPT) + " -o same.svk --rate 22050", said)) << said;
    });
    std::string said;
    EXPECT_EQ(0, run(std::string(SVK_DEMO_SCRIPT) + " -o same.svk --rate 16000", said)) << said;
    other.join();
    // The file's own WAVE header tells its rate and how many bytes of sound follow.
    std::ifstream in(dir_ / "same.svk", std::ios::binary);
    std::string head(44, '\0');
    in.read(head.data(), 44);
    const auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | uint8_t(head[at + size_t(i)]);
        return v;
    };
    const uint32_t rate = le32(24);
    EXPECT_TRUE(rate == 22050 || rate == 16000) << rate;
    EXPECT_LE(uint64_t(le32(40)) + 44, fs::file_size(dir_ / "same.svk"));
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}
#endif

// Every temporary file is made exclusively under a fresh name: links
// planted at the names an older writer used are never written through, and
// the output stays a file of its own.
TEST_F(BuildHostile, LinksPlantedAtTemporaryNamesAreNeverWrittenThrough) {
    const fs::path target = dir_ / "out.svk";
    const fs::path victim = dir_ / "victim";
    std::ofstream(victim) << "keep";
    for (const char* planted : {"out.svk.tmp", "out.svk.part", "out.svk.tmp0", "out.svk.tmp-"})
        fs::create_symlink(victim, dir_ / planted);
    svk::replaceFileAtomically(target.string(), [](int fd) {
        return svk::writeAll(fd, "lesson", 6) ? std::string() : std::string("write failed");
    });
    std::ifstream in(victim);
    EXPECT_EQ("keep", std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(6u, fs::file_size(target));
    // Names drawn for one target do not repeat.
    std::set<std::string> names;
    for (int i = 0; i < 200; ++i) {
        std::string tmp;
        const int fd = svk::createTemporaryBeside(target.string(), tmp);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_EQ(dir_, fs::path(tmp).parent_path());
        EXPECT_TRUE(names.insert(tmp).second) << tmp;
        svk::forgetTemporaryFile(tmp);
        fs::remove(tmp);
    }
}
