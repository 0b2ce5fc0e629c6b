// A re-aligned sentence taken as one edit: the same number of words moves
// only the cuts, another number makes the sentence's inner elements anew
// from the marks; either way the lesson's invariants hold, the sentence
// after it is untouched, undo gives back the old table exactly, and a
// proposal that does not fit changes nothing.
#include "editor/Realign.h"

#include "LessonFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace svk::editor;

namespace {
// smallModel: sentence 0 holds words 0-5 (clauses 0-1, phrases 0-2,
// collocations 0-3), sentence 1 words 6-7, word i from 0.5 i to 0.5 i + 0.4.
EditDocument smallDoc() {
    return EditDocument(svk::test::smallModel(), 5.0);
}

std::vector<RealignWord> proposal(int n, double from, double each) {
    std::vector<RealignWord> words;
    for (int i = 0; i < n; ++i)
        words.push_back(
            {"p" + std::to_string(i), from + each * i, from + each * (i + 1), false, false});
    return words;
}

struct Texts {
    std::string eng;
    double st, ed;
    bool operator==(const Texts&) const = default;
};
std::vector<Texts> sentenceWords(const EditDocument& d, int32_t s) {
    std::vector<Texts> out;
    for (int32_t w = d.firstWord(kTypeSentence, s); w <= d.lastWord(kTypeSentence, s); ++w) {
        const Element& e = d.rows(kTypeWord)[size_t(w)];
        out.push_back({e.Eng, e.St, e.Ed});
    }
    return out;
}
} // namespace

TEST(Realign, TakingAProposalKeepsTheInvariantsAndUndoesExactly) {
    struct Case {
        const char* what;
        std::vector<RealignWord> words;
        int clauses, phrases; // of sentence 0 after; -1: as before
    };
    std::vector<RealignWord> marked = proposal(9, 0.05, 0.3);
    marked[3].phraseStart = true;
    marked[5].clauseStart = true;
    marked[7].phraseStart = true;
    const Case cases[] = {
        {"the same number of words: only the cuts move", proposal(6, 0.1, 0.45), 2, 3},
        {"more words, with clause and phrase marks", marked, 2, 4},
        {"fewer words, no marks", proposal(2, 0.2, 1.0), 1, 1},
        {"one word", proposal(1, 0.0, 2.9), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditDocument d = smallDoc();
        const ElementTable before = d.model().Elements;
        const auto second = sentenceWords(d, 1);
        const Element sentence0 = d.rows(kTypeSentence)[0];
        EditOutcome o = applyRealign(d, 0, c.words);
        ASSERT_TRUE(o.edit) << o.detail;
        EXPECT_EQ(d.invariantFault(), "");
        // The proposal is in the sentence, word for word.
        const auto got = sentenceWords(d, 0);
        ASSERT_EQ(got.size(), c.words.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], (Texts{c.words[i].eng, c.words[i].start, c.words[i].end}));
        const Element& s = d.rows(kTypeSentence)[0];
        EXPECT_EQ(s.ClH() - s.ClL() + 1, c.clauses);
        EXPECT_EQ(d.rows(kTypeClause)[size_t(s.ClH())].PhH() - d.rows(kTypeClause)[0].PhL() + 1,
                  c.phrases);
        EXPECT_EQ(s.Eng, sentence0.Eng);
        EXPECT_EQ(s.Jpn, sentence0.Jpn);
        // Every word in exactly one collocation of the sentence, whatever the count.
        for (int32_t w = d.firstWord(kTypeSentence, 0); w <= d.lastWord(kTypeSentence, 0); ++w)
            EXPECT_EQ(d.rows(kTypeWord)[size_t(w)].SnNo(), 0);
        EXPECT_EQ(sentenceWords(d, 1), second);
        const ElementTable after = d.model().Elements;
        o.edit->undo(d);
        EXPECT_EQ(d.model().Elements, before);
        EXPECT_EQ(d.invariantFault(), "");
        o.edit->redo(d);
        EXPECT_EQ(d.model().Elements, after);
    }
}

TEST(Realign, TheSameNumberOfWordsKeepsTheGroupingsAndTheirJapanese) {
    EditDocument d = smallDoc();
    const ElementRows phrases = d.rows(kTypePhrase);
    std::vector<RealignWord> words = proposal(6, 0.1, 0.45);
    words[0].clauseStart = words[4].clauseStart = true; // marks do not regroup then
    ASSERT_TRUE(applyRealign(d, 0, words).edit);
    for (size_t i = 0; i < phrases.size(); ++i) {
        EXPECT_EQ(d.rows(kTypePhrase)[i].CoL(), phrases[i].CoL());
        EXPECT_EQ(d.rows(kTypePhrase)[i].CoH(), phrases[i].CoH());
    }
}

TEST(Realign, TheEndsAreHeldWithinTheNeighbouringSentences) {
    EditDocument d = smallDoc();
    // Sentence 1's words start at 3.0; the proposal reaches 3.4 and is cut there.
    ASSERT_TRUE(applyRealign(d, 0, proposal(3, 1.0, 0.8)).edit);
    EXPECT_DOUBLE_EQ(d.rows(kTypeWord)[2].Ed, 3.0);
    EXPECT_EQ(d.invariantFault(), "");
    // Sentence 1 after sentence 0's last word (which ends at 2.9 in smallModel).
    EditDocument e = smallDoc();
    ASSERT_TRUE(applyRealign(e, 1, proposal(2, 2.5, 0.5)).edit);
    EXPECT_DOUBLE_EQ(e.rows(kTypeWord)[6].St, e.rows(kTypeWord)[5].Ed);
}

TEST(Realign, AProposalThatDoesNotFitChangesNothing) {
    struct Case {
        const char* what;
        int32_t sentence;
        std::vector<RealignWord> words;
        EditRefusal refusal;
    };
    std::vector<RealignWord> overlapping = proposal(3, 0.1, 0.4);
    overlapping[1].start = 0.3;
    std::vector<RealignWord> notANumber = proposal(2, 0.1, 0.4);
    notANumber[1].end = std::nan("");
    const Case cases[] = {
        {"no such sentence", 2, proposal(2, 0.1, 0.4), EditRefusal::NoSuchElement},
        {"no word", 0, {}, EditRefusal::NoChange},
        {"words overlapping", 0, overlapping, EditRefusal::NoRoom},
        {"a time that is not a number", 0, notANumber, EditRefusal::NoRoom},
        {"wholly inside the next sentence", 0, proposal(2, 3.5, 0.3), EditRefusal::NoRoom},
        {"the cuts it has already",
         1,
         {{"w6", 3.0, 3.4, false, false}, {"w7", 3.5, 3.9, false, false}},
         EditRefusal::NoChange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditDocument d = smallDoc();
        const ElementTable before = d.model().Elements;
        const EditOutcome o = applyRealign(d, c.sentence, c.words);
        EXPECT_FALSE(o.edit);
        EXPECT_EQ(o.refusal, c.refusal);
        EXPECT_EQ(d.model().Elements, before);
    }
}
