// The aligner's match decision on real human voices (alsa-utils' channel
// names, KTuberling's object names said in pairs): the right text is
// accepted, a half-right text or one said over noise refused, a text with
// one word changed refused at that word, and most unrelated texts refused.
#include "RealVoices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace rv = svk::align::realvoices;

TEST(RealVoices, RightTextsAcceptedWrongOnesRefused) {
    if (!rv::available())
        GTEST_SKIP() << "alsa-utils' channel names or KTuberling's object names are not installed";
    const auto all = rv::cases();
    rv::Judge judge(all);
    const bool print = std::getenv("SVK_REAL_VOICES_PRINT") != nullptr;
    int wrong = 0, wrongAccepted = 0, oneWord = 0, oneWordFlagged = 0;
    for (const auto& c : all) {
        SCOPED_TRACE(c.file + " with \"" + c.text + "\" (" + rv::kindName(c.kind) + ")");
        const auto a = judge.judge(c);
        if (print) {
            std::printf("%-18s %-30s %-16s found %d matched %d gap %+.3f words", c.file.c_str(),
                        c.text.c_str(), rv::kindName(c.kind), a.found, a.matched, a.scoreGap);
            for (const auto& t : a.tokens)
                std::printf(" %+.3f%s", t.scoreGap, t.matched ? "" : "!");
            std::printf("\n");
        }
        if (c.kind == rv::Kind::Right) {
            EXPECT_TRUE(a.matched);
            for (const auto& t : a.tokens)
                EXPECT_TRUE(t.matched);
            continue;
        }
        if (c.kind == rv::Kind::HalfRight || c.file == "Noise.wav") {
            EXPECT_FALSE(a.matched);
        }
        ++wrong;
        wrongAccepted += a.matched;
        if (c.kind == rv::Kind::OneWord) {
            ++oneWord;
            oneWordFlagged += !a.matched && !a.tokens[static_cast<size_t>(c.wrongWord)].matched;
        }
    }
    // Measured with the aligner's limits: 17 of 204 wrong texts accepted, 48
    // of 70 changed words flagged (alsa-utils: 8 of 99 and 17 of 28). A
    // change of the decision that lets more through shows here.
    EXPECT_LE(wrongAccepted, 17) << "of " << wrong;
    EXPECT_GE(oneWordFlagged, 48) << "of " << oneWord;
}

TEST(RealVoices, OneWordChangedIsFlaggedAtThatWord) {
    if (!rv::available())
        GTEST_SKIP() << "alsa-utils' channel names or KTuberling's object names are not installed";
    auto alsa = [](const char* file, const char* text, int wrongWord) {
        return rv::Case{file, text, rv::Kind::OneWord, wrongWord, {rv::alsaPath(file)}};
    };
    auto names = [](const char* a, const char* b, const char* text, int wrongWord) {
        const std::filesystem::path dir = rv::kTuberlingDir;
        return rv::Case{std::string(a) + "+" + b,
                        text,
                        rv::Kind::OneWord,
                        wrongWord,
                        {(dir / a).string(), (dir / b).string()}};
    };
    const std::vector<rv::Case> cases = {
        alsa("Front_Left.wav", "front right", 1),
        alsa("Front_Left.wav", "front center", 1),
        alsa("Rear_Right.wav", "rear center", 1),
        alsa("Rear_Center.wav", "front center", 0),
        names("egypt_bridge.ogg", "moon_satellite.ogg", "oasis satellite", 0),
        names("moon_satellite.ogg", "pizzeria_bacon.ogg", "satellite onion", 1),
    };
    rv::Judge judge(cases);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " with \"" + c.text + "\"");
        const auto a = judge.judge(c);
        EXPECT_FALSE(a.matched);
        ASSERT_EQ(a.tokens.size(), 2u);
        const auto changed = static_cast<size_t>(c.wrongWord);
        EXPECT_FALSE(a.tokens[changed].matched) << "the changed word is flagged";
        EXPECT_TRUE(a.tokens[1 - changed].matched) << "the word said is not";
    }
}
