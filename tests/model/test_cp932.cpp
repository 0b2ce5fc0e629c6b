// Code page 932 <-> UTF-8.
#include "model/Cp932.h"

#include <gtest/gtest.h>

using namespace svk;

// Both directions must round-trip the same pair of strings; empty input gives empty output.
TEST(Cp932, ConvertsJapaneseBothWays) {
    const std::string cp =
        "\x93\xfa\x96\x7b\x8c\xea ABC \x82\xa0\x81\x5b\x87\x40"; // 日本語 ABC あー①
    const std::string utf8 = "日本語 ABC あー①";
    EXPECT_EQ(cp932ToUtf8(cp), utf8);
    EXPECT_EQ(utf8ToCp932(utf8), cp);
    EXPECT_EQ(cp932ToUtf8(""), "");
}

TEST(Cp932, BytesThatDoNotConvertBecomeReplacementCharacters) {
    // An undecodable byte becomes U+FFFD (EF BF BD in UTF-8), and the bytes around it still
    // convert.
    EXPECT_EQ(cp932ToUtf8("a\xa0z"), "a\xEF\xBF\xBDz"); // undefined single byte
    EXPECT_EQ(cp932ToUtf8("ab\x82"), "ab\xEF\xBF\xBD"); // lead byte cut off at the end
}

TEST(Cp932, UnwritableCharacterIsNamed) {
    // A character with no code page 932 form throws EncodingError naming its code point in U+
    // form. FAIL is reached only if nothing is thrown.
    try {
        utf8ToCp932("ok 😀 no");
        FAIL();
    } catch (const EncodingError& e) {
        EXPECT_NE(std::string(e.what()).find("U+1F600"), std::string::npos) << e.what();
    }
    // Malformed UTF-8 input throws instead with a "not valid UTF-8" message.
    for (const char* bad : {"bad \xff utf8", "cut \xe6\x97", "broken \xe6(x"}) {
        try {
            utf8ToCp932(bad);
            ADD_FAILURE() << bad;
        } catch (const EncodingError& e) {
            EXPECT_NE(std::string(e.what()).find("not valid UTF-8"), std::string::npos) << e.what();
        }
    }
}
