// The explanation-file parser: spans, escapes, tags and the comma list.
#include "mainwindow/ExplanationFile.h"

#include <gtest/gtest.h>

using svk::countOkItems;
using svk::parseCmFile;
using svk::unescapeCmBody;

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
