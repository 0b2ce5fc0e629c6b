// Dictation scoring: a table of sentences with what a learner typed, and the
// marks and counts the comparison gives.
#include "runner/DictationCompare.h"

#include <gtest/gtest.h>

#include <string>

namespace svk {
namespace {

// The marks in one line: "word" heard, "-word" missed, "word>typed" wrong,
// "+word" extra, "=mark" not said.
std::string notation(const DictationResult& r) {
    std::string out;
    // Each word carries its mark and the sentence's text; typed is read only for Wrong words.
    for (const MarkedWord& w : r.words) {
        if (!out.empty()) out += ' ';
        switch (w.mark) {
        case WordMark::Heard:
            out += w.text;
            break;
        case WordMark::Missed:
            out += "-" + w.text;
            break;
        case WordMark::Wrong:
            // A wrong word shows the sentence's word, then what was typed in its place, as in
            // for>four.
            out += w.text + ">" + w.typed;
            break;
        case WordMark::Extra:
            out += "+" + w.text;
            break;
        // The dash row shows that plain words add to none of the three counts.
        case WordMark::Plain:
            out += "=" + w.text;
            break;
        }
    }
    return out;
}

struct Case {
    const char* name;
    const char* sentence;
    const char* typed;
    const char* marks;
    // Expected counts for the row; a Wrong word is counted in missed as well as in wrong.
    int missed, wrong, extra;
};

TEST(DictationCompare, TypedAnswers) {
    const Case cases[] = {
        {"same words", "I like tea.", "I like tea", "I like tea.", 0, 0, 0},
        {"case and punctuation", "Hello, world!", "HELLO WORLD", "Hello, world!", 0, 0, 0},
        {"contraction typed in full", "I don't know.", "i do not know", "I don't know.", 0, 0, 0},
        {"full words typed as contraction", "I will not go", "I won't go", "I will not go", 0, 0,
         0},
        {"'s as has", "It's been a long day.", "it has been a long day", "It's been a long day.", 0,
         0, 0},
        {"'s of an owner stays a word", "John's car", "John car", "John's>John car", 1, 1, 0},
        {"number as digits", "She bought twenty apples.", "she bought 20 apples",
         "She bought twenty apples.", 0, 0, 0},
        {"digits as words", "Route 66 is long", "route sixty six is long", "Route 66 is long", 0, 0,
         0},
        {"year read out", "In 1990 we met.", "in nineteen ninety we met", "In 1990 we met.", 0, 0,
         0},
        {"year as a cardinal", "In 1990 we met.", "in one thousand nine hundred ninety we met",
         "In 1990 we met.", 0, 0, 0},
        {"half a number", "In 1990 we met.", "in nineteen we met", "In 1990>nineteen we met.", 1, 1,
         0},
        {"British and American spelling", "The colour of the centre", "the color of the center",
         "The colour of the centre", 0, 0, 0},
        {"spelling rule", "They realised it", "they realized it", "They realised it", 0, 0, 0},
        {"four is not for", "for you", "four you", "for>four you", 1, 1, 0},
        {"accent left out", "a café", "a cafe", "a café", 0, 0, 0},
        {"empty answer", "We went home.", "", "-We -went -home.", 3, 0, 0},
        {"only spaces", "We went home.", "  \u3000 ", "-We -went -home.", 3, 0, 0},
        {"all wrong", "We went home.", "they came back", "We>they went>came home.>back", 3, 3, 0},
        {"word left out", "I like green tea", "I like tea", "I like -green tea", 1, 0, 0},
        {"extra words", "I like tea.", "I really like the tea", "I +really like +the tea.", 0, 0,
         2},
        {"Japanese typed", "I like tea.", "I ライク tea", "I like>ライク tea.", 1, 1, 0},
        {"Japanese added", "I like tea.", "I like tea 紅茶", "I like tea. +紅茶", 0, 0, 1},
        {"full-width letters from the input method", "I like tea.",
         "\uff29\u3000\uff4c\uff49\uff4b\uff45\u3000\uff54\uff45\uff41\u3002", "I like tea.", 0, 0,
         0},
        {"a dash is not said", "Wait \u2014 what?", "wait what", "Wait =\u2014 what?", 0, 0, 0},
        {"curly apostrophe", "I don\u2019t know", "I don't know", "I don\u2019t know", 0, 0, 0},
        {"empty sentence", "", "hello", "+hello", 0, 0, 1},
        {"a heard word is never traded for a wrong one", "I like green tea.", "I lake tea ok",
         "I like>lake -green tea. +ok", 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DictationResult r = compareDictation(c.sentence, c.typed);
        EXPECT_EQ(notation(r), c.marks);
        EXPECT_EQ(r.missed, c.missed);
        EXPECT_EQ(r.wrong, c.wrong);
        EXPECT_EQ(r.extra, c.extra);
        // ok() is expected from missed and extra alone; a wrong word still fails it because it is
        // also counted as missed.
        EXPECT_EQ(r.ok(), c.missed == 0 && c.extra == 0);
    }
}

TEST(DictationCompare, VeryLongInputIsCutAndStillScored) {
    std::string typed;
    // Each "tea " adds 4 bytes and the loop stops at three times the limit, so the typed text is
    // always longer than the limit and must be cut.
    while (typed.size() < 3 * kDictationTypedLimit)
        typed += "tea ";
    const DictationResult r = compareDictation("I like tea.", typed);
    EXPECT_TRUE(r.typedCut);
    EXPECT_EQ(r.sentenceWords, 3);
    EXPECT_EQ(r.missed, 2);
    // The cut text holds kDictationTypedLimit / 4 words: one heard, the rest
    // in the place of the two missed or extra.
    EXPECT_EQ(r.extra + r.wrong, int(kDictationTypedLimit / 4) - 1);
    EXPECT_FALSE(r.ok());
}

TEST(DictationCompare, CutNeverSplitsACharacter) {
    // With limit - 1 ASCII bytes first, the three-byte UTF-8 character lies across the limit, so a
    // plain byte cut would keep its first byte 0xE3.
    std::string typed(kDictationTypedLimit - 1, 'a');
    typed += "\u3042"; // straddles the limit
    const DictationResult r = compareDictation("a", typed);
    EXPECT_TRUE(r.typedCut);
    ASSERT_FALSE(r.words.empty());
    for (const MarkedWord& w : r.words)
        EXPECT_EQ(w.text.find("\xe3"), std::string::npos) << "a broken character was kept";
}

} // namespace
} // namespace svk
