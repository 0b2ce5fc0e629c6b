// The demo lesson that ships with the player: enough real material for every
// kind of drill, and Yes/No jumps that stay inside their cluster.
#include "model/Cp932.h"
#include "LessonTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace svk::build;

namespace {

// Reads the script at SVK_DEMO_SCRIPT in binary mode, so its bytes reach parseLessonScript
// unchanged; each test reads and parses it again rather than sharing one parse.
LessonScript demoScript() {
    std::ifstream in(SVK_DEMO_SCRIPT, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return parseLessonScript(ss.str());
}

// Counts any byte with the high bit set, which in UTF-8 appears only inside multi-byte characters,
// so any non-ASCII character passes, not only Japanese; "é" would too.
bool hasJapanese(const std::string& utf8) {
    return std::any_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) != 0; });
}
// Only the ASCII letters A to Z and a to z count; digits and punctuation do not.
bool hasLatin(const std::string& utf8) {
    return std::any_of(utf8.begin(), utf8.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

} // namespace

TEST(DemoLesson, SentencesCarryTranslationsAndExplanations) {
    const LessonScript s = demoScript();
    ASSERT_GE(s.sentences.size(), 12u);
    // Sentences with two or more clauses; the demo needs at least four so that clause drills have
    // material.
    int multiClause = 0;
    for (const auto& sn : s.sentences) {
        SCOPED_TRACE(sn.spoken);
        EXPECT_TRUE(hasJapanese(sn.jpn.utf8));
        EXPECT_FALSE(sn.comment.empty());
        if (sn.clauses.size() >= 2) ++multiClause;
    }
    EXPECT_GE(multiClause, 4);
    EXPECT_GE(s.announcements.size(), 3u);
    EXPECT_LE(s.announcements.size(), 6u);
    EXPECT_NO_THROW(checkTexts(s));
}

TEST(DemoLesson, ClustersExerciseTheWholeDrill) {
    const LessonScript s = demoScript();
    ASSERT_EQ(s.clusters.size(), 3u);
    for (const auto& c : s.clusters) {
        EXPECT_TRUE(hasJapanese(c.title.utf8) && hasLatin(c.title.utf8)) << c.title.utf8;
        // lsEx and elEx are summed as 0 or 1 per lesson, so sections and blocks count the lessons
        // that start one.
        int sections = 0, blocks = 0;
        for (const auto& l : c.lessons) {
            sections += l.lsEx;
            blocks += l.elEx;
            if (l.lsEx) {
                EXPECT_GE(l.lsNo, 0);
                EXPECT_TRUE(hasJapanese(l.lsCmJ.utf8) && hasLatin(l.lsCmE.utf8)) << l.line;
            }
        }
        EXPECT_TRUE(c.lessons.front().lsEx) << "every lesson belongs to a section";
        EXPECT_GE(sections, 2) << c.title.utf8;
        EXPECT_GE(blocks, 3) << c.title.utf8;
    }

    // (a) sentences: overlapped question, normal answer with both texts.
    for (const auto& l : s.clusters[0].lessons) {
        // Per the counts table in BuiltFileMatchesTheScript, tp 6 is a sentence, 5 a clause, 4 a
        // phrase, 3 a collocation and 2 a word.
        EXPECT_EQ(l.tp, 6);
        EXPECT_TRUE(l.fg && l.Qov) << l.line;
        EXPECT_TRUE(l.Aen || l.Qen) << l.line;
    }
    EXPECT_TRUE(std::any_of(s.clusters[0].lessons.begin(), s.clusters[0].lessons.end(),
                            [](const ScriptLesson& l) { return l.Anm && l.Aen && l.Ajp; }));

    // (b) clauses, phrases and words, repeated, overlapped 30 to 100, with pauses.
    const auto& b = s.clusters[1].lessons;
    // Each of clause, phrase, collocation and word (tp 5, 4, 3, 2) must appear at least once in
    // the second cluster.
    for (int tp : {5, 4, 3, 2})
        EXPECT_TRUE(
            std::any_of(b.begin(), b.end(), [tp](const ScriptLesson& l) { return l.tp == tp; }))
            << "type " << tp;
    // The starting values are reversed so the first overlapped lesson sets both; if no lesson has
    // fg set they stay at 100 and 0, and both checks below fail.
    double lowOv = 100, highOv = 0;
    for (const auto& l : b) {
        EXPECT_GE(l.tm, 2) << l.line;
        EXPECT_LE(l.tm, 3) << l.line;
        EXPECT_GT(l.ps, 0.0) << l.line;
        if (l.fg) lowOv = std::min(lowOv, l.ov), highOv = std::max(highOv, l.ov);
    }
    EXPECT_EQ(lowOv, 30.0);
    EXPECT_EQ(highOv, 100.0);
}

// (c) The Yes/No run: jumps land inside the cluster, "Ok" and "Again" appear,
// and the last lesson's OK leads past the end, back to the top.
TEST(DemoLesson, YesNoJumpsStayInRange) {
    const LessonScript s = demoScript();
    const auto& c = s.clusters[2].lessons;
    const int n = static_cast<int>(c.size());
    bool ok = false, again = false;
    for (int i = 0; i < n; ++i) {
        const auto& l = c[i];
        SCOPED_TRACE(l.line);
        EXPECT_TRUE(l.Qyn);
        EXPECT_EQ(l.tp, 6);
        ok |= l.YnYstr.utf8 == "Ok";
        again |= l.YnNstr.utf8 == "Again";
        // Both offsets zero means the lesson has no jump; it may sit inside a run but never as the
        // cluster's last lesson.
        if (l.YnYgo == 0 && l.YnNbk == 0) {
            EXPECT_LT(i, n - 1) << "a run must end at a lesson with a jump";
            continue;
        }
        EXPECT_FALSE(l.YnYstr.utf8.empty());
        EXPECT_FALSE(l.YnNstr.utf8.empty());
        // No lands one past i plus YnNbk: with i=3 and YnNbk=-3, no is 1; with YnYgo=2, yes is 5.
        const int yes = i + l.YnYgo, no = i + l.YnNbk + 1;
        EXPECT_GE(no, 0);
        EXPECT_LT(no, n);
        // Only the last lesson may send Yes to n or beyond, which the player takes back to the
        // cluster's top.
        if (i == n - 1)
            EXPECT_GE(yes, n) << "the last lesson leads back to the top";
        else
            EXPECT_TRUE(yes > i && yes < n);
    }
    EXPECT_TRUE(ok);
    EXPECT_TRUE(again);
}

// The file the build made from the script holds what the script says.
TEST(DemoLesson, BuiltFileMatchesTheScript) {
    std::ifstream in(SVK_DEMO_LESSON, std::ios::binary);
    // The built lesson is optional: without it this test is skipped rather than failed.
    if (!in) GTEST_SKIP() << "default_lesson.svk has not been built";
    // The extra parentheses keep the first argument from being read as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto r = svk::build::test::loadBytes(bytes);
    const LessonScript s = demoScript();
    const TDorBase& m = r.model;
    EXPECT_EQ(m.ESnCt(), static_cast<int>(s.sentences.size()));
    EXPECT_EQ(m.AncCt, static_cast<int>(s.announcements.size()));
    EXPECT_FALSE(r.announce.empty());
    ASSERT_EQ(m.LsnClstCt, 3);
    size_t lessons = 0;
    for (const auto& c : s.clusters)
        lessons += c.lessons.size();
    // LsnClst holds the lessons of all clusters in one list, so it matches the sum over the
    // script's clusters.
    EXPECT_EQ(m.LsnClst.size(), lessons);
    for (const auto& l : m.LsnClst) {
        // Indexed by tp: entries 0 and 1 are unused zeros, and the check on the next line keeps tp
        // within 2 to 6 before indexing.
        const int counts[] = {0, 0, m.EWdCt(), m.ECoCt(), m.EPhCt(), m.EClCt(), m.ESnCt()};
        ASSERT_TRUE(l.tp >= 2 && l.tp <= 6);
        EXPECT_LT(l.no, counts[l.tp]);
        // A lesson without a guide stores lsNo as -1, which also passes this bound.
        EXPECT_LT(l.lsNo, m.AncCt);
    }
    // Strictly greater: each word must start after the previous word ends, with no shared instant.
    for (int w = 1; w < m.EWdCt(); ++w)
        ASSERT_GT(m.EWd()[w].St, m.EWd()[w - 1].Ed);
}
