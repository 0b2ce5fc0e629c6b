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
    // Measured with the aligner's limits: 10 of 204 wrong texts accepted, 55
    // of 70 changed words flagged (without hearing doubtful words again, 17
    // and 48). A change of the decision that lets more through shows here.
    EXPECT_LE(wrongAccepted, 10) << "of " << wrong;
    EXPECT_GE(oneWordFlagged, 55) << "of " << oneWord;
}

TEST(RealVoices, ChangedWordsAreFlagged) {
    if (!rv::available())
        GTEST_SKIP() << "alsa-utils' channel names or KTuberling's object names are not installed";
    // Each case: the recordings, the text, and which of its words are not
    // said (each flagged; a word said may be flagged beside one that is not).
    struct Row {
        std::vector<const char*> files; // alsa-utils' names, else two of KTuberling's
        const char* text;
        std::vector<bool> changed;
    };
    const std::vector<Row> rows = {
        {{"Front_Left.wav"}, "front right", {false, true}},
        {{"Front_Left.wav"}, "front center", {false, true}},
        {{"Rear_Right.wav"}, "rear center", {false, true}},
        {{"Rear_Center.wav"}, "front center", {true, false}},
        {{"Front_Center.wav"}, "side left", {true, true}},
        // A changed word the frame-skipping phone loop cannot tell from the
        // word written: only hearing it again at every frame flags it.
        {{"Front_Right.wav"}, "front left", {false, true}},
        {{"egypt_bridge.ogg", "moon_satellite.ogg"}, "oasis satellite", {true, false}},
        {{"moon_satellite.ogg", "pizzeria_bacon.ogg"}, "satellite onion", {false, true}},
    };
    std::vector<rv::Case> cases;
    for (const auto& r : rows) {
        rv::Case c{r.files.front(), r.text, rv::Kind::OneWord, -1, {}};
        for (const char* f : r.files)
            c.paths.push_back(r.files.size() == 1
                                  ? rv::alsaPath(f)
                                  : (std::filesystem::path(rv::kTuberlingDir) / f).string());
        cases.push_back(c);
    }
    rv::Judge judge(cases);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::string(rows[i].files.back()) + " with \"" + rows[i].text + "\"");
        const auto a = judge.judge(cases[i]);
        EXPECT_FALSE(a.matched);
        ASSERT_EQ(a.tokens.size(), rows[i].changed.size());
        for (size_t w = 0; w < a.tokens.size(); ++w) {
            if (!rows[i].changed[w]) continue;
            EXPECT_FALSE(a.tokens[w].matched)
                << "word " << w + 1 << " (gap " << a.tokens[w].scoreGap << ", heard again "
                << a.tokens[w].checkGap << ")";
        }
    }
}
