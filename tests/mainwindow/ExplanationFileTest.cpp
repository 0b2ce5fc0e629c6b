// The explanation-file parser: spans, escapes, tags and the comma list.
#include "mainwindow/ExplanationFile.h"

#include "model/FileAccess.h"
#include "model/LessonFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using svk::countOkItems;
using svk::unescapeCmBody;

namespace {
// The comments as plain texts.
std::vector<std::string> parseCmFile(std::string_view text, int sentences) {
    std::vector<std::string> out;
    for (const svk::SharedText& t : svk::parseCmFile(text, sentences))
        out.push_back(t.str());
    return out;
}
} // namespace

TEST(CmFile, SpansFromOkAndJpLines) {
    // [ok] with two items covers sentences 1-2, the next [ok] one item sentence 3.
    auto c = parseCmFile("[ok]1,2\r\n[cm]first\r\n[ok]3\r\n[cm]second\r\n", 5);
    EXPECT_EQ(c, (std::vector<std::string>{"first", "first", "second", "", ""}));
    // [jp] sets the span to 2 and it is not reset by [cm] lines.
    c = parseCmFile("[jp]x\n[cm]A\n[cm]B\n", 5);
    EXPECT_EQ(c, (std::vector<std::string>{"A", "A", "B", "B", ""}));
    // [cm] before any span line gives nothing.
    c = parseCmFile("[cm]lost\n[ok]1\n[cm]kept\n", 2);
    EXPECT_EQ(c, (std::vector<std::string>{"kept", ""}));
}

TEST(CmFile, ShortLinesOtherTagsAndExtraComments) {
    // "[cm]" alone is ignored; a one-space body is a comment of one space;
    // capitals are not a tag; comments past the last sentence are dropped.
    auto c = parseCmFile("[ok]1\n[cm]\n[cm] \n[CM]no\n[cm]two\n[cm]three\n", 2);
    EXPECT_EQ(c, (std::vector<std::string>{" ", "two"}));
    EXPECT_TRUE(parseCmFile("[ok]1\n[cm]x\n", 0).empty());
    // A huge span on an empty model stays cheap and safe.
    EXPECT_EQ(parseCmFile("[ok]" + std::string(100000, ',') + "\n[cm]x\n[cm]y\n", 1),
              (std::vector<std::string>{"x"}));
}

TEST(CmFile, Escapes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\\nb", "a\r\nb"},
        {"a\\\\b", "a\\b"},
        {"a\\\\nb", "a\\\r\nb"}, // line breaks go first
        {"a\\Nb", "a\\Nb"},
        // "表" is 0x95 0x5C: its trail byte is no backslash, even before 'n'.
        {"\x95\x5cn", "\x95\x5cn"},
        {"\x95\x5c\\n", "\x95\x5c\r\n"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(unescapeCmBody(k.in), k.out) << k.in;
}

TEST(CmFile, OkListCounts) {
    struct Case {
        std::string body;
        int items;
    } cases[] = {
        {"1,2,3", 3},
        {"1, 2, 3", 3},
        {"5", 1},
        {"1,,2", 3},
        {"1,2,", 3},
        {"   ", 0},
        {"\x81\x40\x81\x40", 0},  // full-width spaces only
        {"1\x81\x40,2", 2},       // a full-width space is removed
        {"\"a,b\",c", 2},         // commas inside quotes do not separate
        {"a\tb", 2},              // a control character separates
        {"\x83\x40,\x83\x41", 2}, // double-byte items
        {"\x81\x81\x40", 1},      // 0x81 0x81 is one character; 0x40 stays
    };
    for (const Case& k : cases)
        EXPECT_EQ(countOkItems(k.body), k.items) << k.body;
}

// One comment covering many sentences is one copy of its text, however many
// sentences share it: a 1 MB comment over 400 sentences stays about 1 MB.
TEST(CmFile, SentencesShareTheirComment) {
    const std::string big(1 << 20, 'x');
    const auto c = svk::parseCmFile("[ok]" + std::string(399, ',') + "\n[cm]" + big + "\n", 400);
    ASSERT_EQ(c.size(), 400u);
    EXPECT_EQ(c[0].size(), big.size());
    for (const auto& t : c)
        ASSERT_TRUE(t.sharesWith(c[0]));
    // A copy of a sentence's comment (as the model's sentence copies make) shares it too.
    const svk::SharedText copy = c[123];
    EXPECT_TRUE(copy.sharesWith(c[0]));
}

// Reading: a FIFO is refused at once (it used to block the open until a
// writer came), a folder and an oversized file are refused with a reason.
TEST(CmFile, ReadRefusesSpecialAndOversizedFiles) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("svk-cm-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string fifo = (dir / "fifo.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(svk::readExplanationFile(fifo), svk::OpenError);
    EXPECT_THROW(svk::readExplanationFile(dir.string()), svk::OpenError);
    const std::string big = (dir / "big.txt").string();
    {
        std::ofstream f(big, std::ios::binary);
        f.seekp(std::streamoff(svk::kMaxExplanationFileBytes));
        f.put('x'); // one byte more than allowed
    }
    try {
        svk::readExplanationFile(big);
        ADD_FAILURE() << "an oversized file was read";
    } catch (const svk::FileTooLargeError& e) {
        EXPECT_NE(std::string(e.what()).find(std::to_string(svk::kMaxExplanationFileBytes)),
                  std::string::npos)
            << e.what();
    }
    const std::string ok = (dir / "ok.txt").string();
    std::ofstream(ok, std::ios::binary) << "[ok]1\n[cm]c\n";
    EXPECT_EQ(svk::readExplanationFile(ok), "[ok]1\n[cm]c\n");
    fs::remove_all(dir);
}
