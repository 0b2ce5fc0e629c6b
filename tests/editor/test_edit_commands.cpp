// The editor's commands on the element table: what each does to every
// level, what it refuses, exact undo and redo, and the table's invariants
// after long random sequences of commands.
#include "editor/EditCommands.h"

#include "LessonFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace svk::editor;

namespace {

// smallModel with words that touch: word i runs from 0.5 i to 0.5 (i + 1),
// except that word 5 ends at 2.9 and leaves a gap before word 6.
EditDocument touchingDoc() {
    // The loop indexes words 0 to 7 of smallModel; only the word times and the two sentence
    // explanations are overwritten.
    TDorBase m = svk::test::smallModel();
    for (int i = 0; i < 8; ++i) {
        m.EWd()[i].St = 0.5 * i;
        m.EWd()[i].Ed = 0.5 * (i + 1);
    }
    // Word 5 now ends at 2.9 while word 6 still starts at 3.0: the one gap the boundary cases rely
    // on.
    m.EWd()[5].Ed = 2.9;
    m.ESn()[0].Cmt = "first";
    m.ESn()[1].Cmt = "second";
    // 5.0 is the recording length in seconds; the last word ends at 4.0, inside it.
    return EditDocument(std::move(m), 5.0);
}

const Element& row(const EditDocument& d, int32_t level, int32_t i) {
    return d.rows(level)[size_t(i)];
}

// Carries out a command, checks the invariants, that undo gives back the
// table before and redo the table after, and leaves the command done.
void doAndRoundTrip(EditDocument& d, EditOutcome o) {
    // A refused outcome carries no edit; its detail is printed to say why.
    ASSERT_TRUE(o.edit) << o.detail;
    EXPECT_EQ(d.invariantFault(), "");
    const ElementTable after = d.model().Elements;
    o.edit->undo(d);
    EXPECT_EQ(d.invariantFault(), "");
    const ElementTable before = d.model().Elements;
    // Catches a command that returns an edit yet leaves the table as it was, which would make the
    // round trip prove nothing.
    EXPECT_NE(before, after);
    o.edit->redo(d);
    // The document is left in the edited state, so callers can check the result after this
    // returns.
    EXPECT_EQ(d.model().Elements, after);
}

} // namespace

TEST(EditCommands, TheFixtureKeepsTheInvariants) {
    EXPECT_EQ(touchingDoc().invariantFault(), "");
}

TEST(EditDocument, TheInvariantCheckFindsEachKindOfBrokenTable) {
    struct Case {
        const char* what;
        void (*breakIt)(TDorBase&);
        const char* says;
    };
    // Each case breaks one rule in a fresh smallModel; the expected text names the level and index
    // first.
    const Case cases[] = {
        {"a word overlapping the one before", [](TDorBase& m) { m.EWd()[3].St = 1.3; },
         "word 3: starts before"},
        {"a word of no length", [](TDorBase& m) { m.EWd()[2].Ed = m.EWd()[2].St; },
         "word 2: does not end"},
        {"a word past the recording", [](TDorBase& m) { m.EWd()[7].Ed = 5.2; },
         "word 7: lies outside"},
        {"a word before the recording", [](TDorBase& m) { m.EWd()[0].St = -0.1; },
         "word 0: lies outside"},
        {"a word in no collocation", [](TDorBase& m) { m.ECo()[4].WdH() = 6; },
         "collocation 4: is not the last"},
        {"a word in two collocations", [](TDorBase& m) { m.ECo()[1].WdL() = 1; },
         "collocation 1: does not follow"},
        {"an empty phrase", [](TDorBase& m) { m.EPh()[1].CoL() = 2, m.EPh()[1].CoH() = 1; },
         "phrase 1: holds nothing"},
        {"a sentence skipping a clause",
         [](TDorBase& m) { m.ESn()[1].ClL() = 3, m.ESn()[1].ClH() = 3; },
         "sentence 1: does not follow"},
    };
    for (const Case& c : cases) {
        TDorBase m = svk::test::smallModel();
        c.breakIt(m);
        // rfind(prefix, 0) is 0 only when the fault begins with the expected text, so the element
        // and kind of fault are pinned but the rest of the message is free.
        const std::string fault = EditDocument(std::move(m), 5.0).invariantFault();
        EXPECT_EQ(fault.rfind(c.says, 0), 0u) << c.what << ": " << fault;
    }
}

TEST(EditCommands, MovingAWordEndMovesTheTouchingStartAndEveryLevelsEnd) {
    EditDocument d = touchingDoc();
    // Word 3 ends collocation 2, phrase 1, clause 0; word 4 starts the next ones.
    doAndRoundTrip(d, moveBoundary(d, 3, Edge::End, 2.04));
    // Word 3 ended at 2.0, so 2.04 moves it 40 ms later, and every element whose edge sat at 2.0
    // follows.
    EXPECT_DOUBLE_EQ(row(d, kTypeWord, 3).Ed, 2.04);
    EXPECT_DOUBLE_EQ(row(d, kTypeWord, 4).St, 2.04);
    EXPECT_DOUBLE_EQ(row(d, kTypeCollocation, 2).Ed, 2.04);
    EXPECT_DOUBLE_EQ(row(d, kTypeCollocation, 3).St, 2.04);
    EXPECT_DOUBLE_EQ(row(d, kTypePhrase, 1).Ed, 2.04);
    EXPECT_DOUBLE_EQ(row(d, kTypeClause, 0).Ed, 2.04);
    EXPECT_DOUBLE_EQ(row(d, kTypeClause, 1).St, 2.04);
    // Sentence 0 has no edge at word 3, so it still spans 0.0 to 2.9, word 5's shortened end.
    EXPECT_DOUBLE_EQ(row(d, kTypeSentence, 0).St, 0.0);
    EXPECT_DOUBLE_EQ(row(d, kTypeSentence, 0).Ed, 2.9);
}

TEST(EditCommands, BoundaryMovesAreHeldWithinTheirNeighbours) {
    struct Case {
        const char* what;
        int32_t word;
        Edge edge;
        double to;
        double expected; // where the boundary ends up
    };
    // Worked limits: word 3 ends at 2.0, so word 2's end stops at 2.0 minus kMinWordSeconds; word
    // 0 starts at 0, so word 1's start stops at kMinWordSeconds; word 5 starts at 2.5, so its end
    // cannot go below 2.5 plus kMinWordSeconds.
    const Case cases[] = {
        {"a touching end stops short of the next word's end", 2, Edge::End, 9.0,
         2.0 - kMinWordSeconds},
        {"a touching start stops short of the previous word's start", 1, Edge::Start, -1.0,
         kMinWordSeconds},
        {"an end before a gap stops at the next word's start", 5, Edge::End, 4.0, 3.0},
        {"a start after a gap stops at the previous word's end", 6, Edge::Start, 0.0, 2.9},
        {"the last end stops at the recording's end", 7, Edge::End, 99.0, 5.0},
        {"the first start stops at zero", 0, Edge::Start, -3.0, 0.0},
        {"an end never passes its own start", 5, Edge::End, 0.0, 2.5 + kMinWordSeconds},
    };
    for (const Case& c : cases) {
        EditDocument d = touchingDoc();
        // Word 0 starts at 0.0, so its start is moved to 0.2 first; the clamp back to zero is then
        // a real change.
        if (c.word == 0) {
            ASSERT_TRUE(moveBoundary(d, 0, Edge::Start, 0.2).edit);
        }
        const EditOutcome o = moveBoundary(d, c.word, c.edge, c.to);
        ASSERT_TRUE(o.edit) << c.what << ": " << o.detail;
        const Element& w = row(d, kTypeWord, c.word);
        // Ends are read from Ed and starts from St of the same word row.
        EXPECT_DOUBLE_EQ(c.edge == Edge::End ? w.Ed : w.St, c.expected) << c.what;
        EXPECT_EQ(d.invariantFault(), "") << c.what;
    }
}

TEST(EditCommands, RefusalsLeaveTheTableAsItWas) {
    struct Case {
        const char* what;
        EditOutcome (*run)(EditDocument&);
        EditRefusal refusal;
    };
    // Word 1 runs 0.5 to 1.0, so a split at 0.2 lies outside it, and one at 1.0 minus half the
    // minimum would leave a piece shorter than kMinWordSeconds.
    const Case cases[] = {
        {"no such word", [](EditDocument& d) { return moveBoundary(d, 8, Edge::End, 1); },
         EditRefusal::NoSuchElement},
        {"the boundary is there already",
         [](EditDocument& d) { return moveBoundary(d, 1, Edge::End, 1.0); }, EditRefusal::NoChange},
        {"a split outside the word", [](EditDocument& d) { return splitWord(d, 1, 0.2); },
         EditRefusal::NoRoom},
        {"a split too near an end",
         [](EditDocument& d) { return splitWord(d, 1, 1.0 - kMinWordSeconds / 2); },
         EditRefusal::NoRoom},
        {"a word that begins the collocation already",
         [](EditDocument& d) { return splitAt(d, kTypeCollocation, 2); }, EditRefusal::NoChange},
        {"phrases in different clauses", [](EditDocument& d) { return merge(d, kTypePhrase, 1); },
         EditRefusal::DifferentParent},
        {"words in different collocations", [](EditDocument& d) { return merge(d, kTypeWord, 1); },
         EditRefusal::DifferentParent},
        {"the last sentence has none after it",
         [](EditDocument& d) { return merge(d, kTypeSentence, 1); }, EditRefusal::NoSuchElement},
        {"the text is unchanged",
         [](EditDocument& d) { return setText(d, kTypeWord, 0, TextField::Eng, "w0"); },
         EditRefusal::NoChange},
        {"paragraphs are not edited", [](EditDocument& d) { return merge(d, kTypeParagraph, 0); },
         EditRefusal::NoSuchElement},
    };
    // A fresh document per case keeps one refusal from affecting the next.
    for (const Case& c : cases) {
        EditDocument d = touchingDoc();
        const ElementTable before = d.model().Elements;
        const EditOutcome o = c.run(d);
        EXPECT_FALSE(o.edit) << c.what;
        EXPECT_EQ(o.refusal, c.refusal) << c.what;
        // Every refusal must give its kind and also a non-empty detail.
        EXPECT_FALSE(o.detail.empty()) << c.what;
        EXPECT_EQ(d.model().Elements, before) << c.what;
    }
}

TEST(EditCommands, SplittingAWordKeepsItInItsCollocationAndRenumbersTheRest) {
    EditDocument d = touchingDoc();
    // 2.2 falls inside word 4, which runs from 2.0 to 2.5.
    doAndRoundTrip(d, splitWord(d, 4, 2.2));
    // Eight words become nine: the left part keeps word 4's index and text, the new right part has
    // no text, and every later word moves up by one.
    ASSERT_EQ(d.count(kTypeWord), 9);
    EXPECT_DOUBLE_EQ(row(d, kTypeWord, 4).Ed, 2.2);
    EXPECT_DOUBLE_EQ(row(d, kTypeWord, 5).St, 2.2);
    EXPECT_EQ(row(d, kTypeWord, 4).Eng, "w4");
    EXPECT_EQ(row(d, kTypeWord, 5).Eng, "");
    EXPECT_EQ(row(d, kTypeWord, 6).Eng, "w5");
    // Collocation 3 held words 4 and 5; it now holds 4 to 6, and collocation 4 starts one later,
    // at 7.
    EXPECT_EQ(row(d, kTypeCollocation, 3).WdL(), 4);
    EXPECT_EQ(row(d, kTypeCollocation, 3).WdH(), 6);
    EXPECT_EQ(row(d, kTypeCollocation, 4).WdL(), 7);
    EXPECT_EQ(row(d, kTypeSentence, 1).WdH(), 8);
    // origin lists the old indices a row came from: both halves trace back to old word 4, and the
    // new word 6 is old word 5.
    EXPECT_EQ(d.origin(kTypeWord, 5), Origin{4});
    EXPECT_EQ(d.origin(kTypeWord, 6), Origin{5});
}

TEST(EditCommands, SplittingASentenceInsideACollocationSplitsEveryLevelBelow) {
    EditDocument d = touchingDoc();
    // Word 1 sits in the middle of collocation 0, phrase 0, clause 0, sentence 0.
    doAndRoundTrip(d, splitAt(d, kTypeSentence, 1));
    // Splitting at word 1 adds one element at each level below the paragraph: collocations 5 to 6,
    // phrases 4 to 5, clauses 3 to 4, sentences 2 to 3.
    EXPECT_EQ(d.count(kTypeCollocation), 6);
    EXPECT_EQ(d.count(kTypePhrase), 5);
    EXPECT_EQ(d.count(kTypeClause), 4);
    EXPECT_EQ(d.count(kTypeSentence), 3);
    EXPECT_EQ(row(d, kTypeSentence, 0).WdH(), 0);
    EXPECT_EQ(row(d, kTypeSentence, 1).WdL(), 1);
    EXPECT_EQ(row(d, kTypeSentence, 1).WdH(), 5);
    // The paragraph's sentence range grows to end at the new sentence 2.
    EXPECT_EQ(row(d, kTypeParagraph, 0).SnH(), 2);
    // The first part keeps the texts and the explanation; the second starts empty.
    EXPECT_EQ(row(d, kTypeSentence, 0).Eng, "I know that you can do it.");
    EXPECT_EQ(row(d, kTypeSentence, 1).Eng, "");
    EXPECT_EQ(row(d, kTypeSentence, 1).AngMx, 90);
    EXPECT_EQ(row(d, kTypeSentence, 0).Cmt, "first");
    EXPECT_EQ(row(d, kTypeSentence, 1).Cmt, "");
    // Both parts name old sentence 0 as their origin; old sentence 1 is now number 2.
    EXPECT_EQ(d.origin(kTypeSentence, 1), Origin{0});
    EXPECT_EQ(d.origin(kTypeSentence, 2), Origin{1});
}

TEST(EditCommands, SplittingAPhraseAtACollocationLeavesTheCollocationsAlone) {
    EditDocument d = touchingDoc();
    // Word 2 already begins a collocation, as the refusal case shows, so only the phrases grow,
    // from four to five.
    doAndRoundTrip(d, splitAt(d, kTypePhrase, 2));
    EXPECT_EQ(d.count(kTypeCollocation), 5);
    EXPECT_EQ(d.count(kTypePhrase), 5);
    EXPECT_EQ(d.count(kTypeClause), 3);
    // Clause 0 now ends at phrase 2, one past its old end.
    EXPECT_EQ(row(d, kTypeClause, 0).PhH(), 2);
}

TEST(EditCommands, MergingTwoPhrasesJoinsTheirTextsAndRanges) {
    EditDocument d = touchingDoc();
    // The texts are set first so the merges can be checked for joined strings; the Japanese ones
    // are given as raw bytes.
    ASSERT_TRUE(setText(d, kTypePhrase, 0, TextField::Eng, "I know").edit);
    ASSERT_TRUE(setText(d, kTypePhrase, 1, TextField::Eng, "that").edit);
    ASSERT_TRUE(setText(d, kTypePhrase, 0, TextField::Jpn, "\x8e\x84").edit);
    ASSERT_TRUE(setText(d, kTypePhrase, 1, TextField::Jpn, "\x92\x6d").edit);
    ASSERT_TRUE(splitAt(d, kTypePhrase, 1).edit); // phrases 0 | 1 | 2 in clause 0
    doAndRoundTrip(d, merge(d, kTypePhrase, 0));
    EXPECT_EQ(d.count(kTypePhrase), 4);
    EXPECT_EQ(row(d, kTypePhrase, 0).Eng, "I know");
    EXPECT_EQ(row(d, kTypePhrase, 0).Jpn, "\x8e\x84");
    doAndRoundTrip(d, merge(d, kTypePhrase, 0));
    EXPECT_EQ(d.count(kTypePhrase), 3);
    // English parts are joined with a space, the Japanese byte strings with nothing between them.
    EXPECT_EQ(row(d, kTypePhrase, 0).Eng, "I know that");
    EXPECT_EQ(row(d, kTypePhrase, 0).Jpn, "\x8e\x84\x92\x6d");
    EXPECT_EQ(row(d, kTypePhrase, 0).CoL(), 0);
    EXPECT_EQ(row(d, kTypePhrase, 0).CoH(), 3);
    EXPECT_EQ(row(d, kTypeClause, 0).PhH(), 0);
    EXPECT_EQ(row(d, kTypeClause, 1).PhL(), 1);
    // Origins refer to the table the document was made from, so the split in between leaves no
    // trace: the merged phrase comes from old phrases 0 and 1.
    EXPECT_EQ(d.origin(kTypePhrase, 0), (Origin{0, 1}));
}

TEST(EditCommands, MergedWordsRunFromFirstStartToLastEndAndMergedSentencesKeepBothExplanations) {
    EditDocument d = touchingDoc();
    doAndRoundTrip(d, merge(d, kTypeWord, 4));
    // Word 4 runs 2.0 to 2.5 and word 5 runs 2.5 to 2.9, so the merged word spans 2.0 to 2.9.
    EXPECT_DOUBLE_EQ(row(d, kTypeWord, 4).St, 2.0);
    EXPECT_DOUBLE_EQ(row(d, kTypeWord, 4).Ed, 2.9);
    EXPECT_EQ(row(d, kTypeWord, 4).Eng, "w4 w5");
    // Collocation 4 began at old word 6, which is now word 5.
    EXPECT_EQ(row(d, kTypeCollocation, 4).WdL(), 5);

    doAndRoundTrip(d, merge(d, kTypeSentence, 0));
    EXPECT_EQ(d.count(kTypeSentence), 1);
    EXPECT_EQ(row(d, kTypeSentence, 0).Eng, "I know that you can do it. Yes.");
    // Explanations are joined by CRLF, where texts are joined by a space.
    EXPECT_EQ(row(d, kTypeSentence, 0).Cmt, "first\r\nsecond");
    EXPECT_EQ(row(d, kTypeSentence, 0).ClH(), 2);
}

TEST(EditCommands, TextsAndExplanationsChangeAndComeBack) {
    EditDocument d = touchingDoc();
    doAndRoundTrip(d, setText(d, kTypeSentence, 1, TextField::Jpn, "\x82\xcd\x82\xa2"));
    EXPECT_EQ(row(d, kTypeSentence, 1).Jpn, "\x82\xcd\x82\xa2");
    doAndRoundTrip(d, setComment(d, 0, "new"));
    EXPECT_EQ(row(d, kTypeSentence, 0).Cmt, "new");
    // A text field outside the known values is refused as NoSuchElement, not as NoChange.
    EXPECT_EQ(setText(d, kTypeCollocation, 0, static_cast<TextField>(5), "x").refusal,
              EditRefusal::NoSuchElement);
}

TEST(EditHistory, UndoAndRedoWalkTheEditsAndRememberTheSavedState) {
    EditDocument d = touchingDoc();
    EditHistory h;
    const ElementTable start = d.model().Elements;
    // Each command has already changed d when it returns; push only records the edit for undo and
    // redo.
    h.push(*moveBoundary(d, 2, Edge::End, 1.3).edit);
    h.push(*splitAt(d, kTypeClause, 5).edit);
    // markClean takes the current place in the history as the saved state; isClean is true
    // whenever undo or redo returns there.
    h.markClean();
    const ElementTable saved = d.model().Elements;
    h.push(*setText(d, kTypeWord, 0, TextField::Jpn, "x").edit);
    EXPECT_FALSE(h.isClean());
    ASSERT_TRUE(h.undo(d));
    EXPECT_TRUE(h.isClean());
    EXPECT_EQ(d.model().Elements, saved);
    ASSERT_TRUE(h.undo(d));
    ASSERT_TRUE(h.undo(d));
    // With nothing left to undo, undo returns false and d stays at the starting table.
    EXPECT_FALSE(h.undo(d));
    EXPECT_EQ(d.model().Elements, start);
    ASSERT_TRUE(h.redo(d));
    ASSERT_TRUE(h.redo(d));
    EXPECT_TRUE(h.isClean());
    EXPECT_EQ(d.model().Elements, saved);
    // A new edit after an undo drops the undone one; the saved state is gone for good.
    ASSERT_TRUE(h.undo(d));
    // Pushing after an undo drops the redo entry, and the saved place went with it, so no later
    // position counts as clean.
    h.push(*merge(d, kTypeWord, 0).edit);
    EXPECT_FALSE(h.canRedo());
    EXPECT_FALSE(h.isClean());
    ASSERT_TRUE(h.undo(d));
    EXPECT_FALSE(h.isClean());
}

// A random model every word of which belongs to one element of each level,
// the words sometimes touching, sometimes apart.
EditDocument randomDoc(std::mt19937& rng) {
    // upTo(n) draws uniformly from 0 to n, both included.
    auto upTo = [&rng](int n) { return std::uniform_int_distribution<int>(0, n)(rng); };
    TDorBase m;
    // Gives each of the parents one to three children at the level below, numbered on from the
    // last, and returns how many children there are, which becomes the parent count one level
    // down.
    auto fill = [&](int32_t level, int parents) {
        int next = 0;
        m.elements(level).resize(size_t(parents));
        for (int p = 0; p < parents; ++p) {
            const int kids = 1 + upTo(2);
            m.elements(level)[size_t(p)].lo[level - 1] = next;
            m.elements(level)[size_t(p)].hi[level - 1] = next + kids - 1;
            m.elements(level)[size_t(p)].Eng = "e" + std::to_string(p);
            next += kids;
        }
        return next;
    };
    // One element at the highest level; after the loop, n is the number of words the lowest filled
    // level points to.
    int n = 1;
    for (int32_t level = kHighestLevel; level > kLowestLevel; --level)
        n = fill(level, n);
    ElementRows& words = m.EWd();
    words.resize(size_t(n));
    double t = 0.1;
    // Each word lasts 0.05 to 0.45 s; about one time in three a gap of 0 to 0.2 s follows,
    // otherwise the next word touches it.
    for (Element& w : words) {
        w.St = t;
        w.Ed = t + 0.05 + upTo(40) / 100.0;
        t = upTo(2) == 0 ? w.Ed + upTo(20) / 100.0 : w.Ed;
    }
    // The recording runs one second past the last word's end.
    return EditDocument(std::move(m), t + 1.0);
}

// One random command; refused ones are fine, they must change nothing.
EditOutcome randomCommand(EditDocument& d, std::mt19937& rng) {
    auto upTo = [&rng](int n) { return std::uniform_int_distribution<int>(0, n)(rng); };
    const int32_t words = d.count(kTypeWord);
    const int32_t w = upTo(words - 1);
    // upTo(4) picks one of indexes 0 to 4 of kEditLevels.
    const int32_t level = kEditLevels[upTo(4)];
    // upTo(5) returns 0 to 5, so the default branch handles 5, the text edit.
    switch (upTo(5)) {
    case 0:
        return moveBoundary(d, w, upTo(1) ? Edge::End : Edge::Start,
                            d.rows(kTypeWord)[size_t(w)].St + (upTo(100) - 50) / 100.0);
    case 1:
        // A nudge of either 5 ms later or 50 ms earlier.
        return nudgeBoundary(d, w, upTo(1) ? Edge::End : Edge::Start, upTo(1) ? 0.005 : -0.05);
    case 2: {
        const Element& x = d.rows(kTypeWord)[size_t(w)];
        // Split points fall at tenths of the word, both ends included, which exercise the NoRoom
        // refusal.
        return splitWord(d, w, x.St + (x.Ed - x.St) * upTo(10) / 10.0);
    }
    case 3:
        // A word is split with splitWord instead, so a word pick here splits the sentence at that
        // word.
        return splitAt(d, level == kTypeWord ? kTypeSentence : level, w);
    case 4:
        // std::max keeps the upper bound non-negative; merging the last element is refused.
        return merge(d, level, upTo(std::max(d.count(level) - 1, 0)));
    default:
        return setText(d, level, upTo(d.count(level) - 1), TextField::Jpn, std::to_string(upTo(9)));
    }
}

TEST(EditCommands, RandomCommandSequencesKeepTheInvariantsAndUndoToTheStart) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        EditDocument d = randomDoc(rng);
        ASSERT_EQ(d.invariantFault(), "") << "seed " << seed;
        const ElementTable start = d.model().Elements;
        EditHistory h;
        for (int step = 0; step < 60; ++step) {
            const ElementTable before = d.model().Elements;
            EditOutcome o = randomCommand(d, rng);
            if (!o.edit) {
                // A refused command must leave the table as it was and is not pushed.
                ASSERT_EQ(d.model().Elements, before) << "seed " << seed << " step " << step;
                continue;
            }
            ASSERT_EQ(d.invariantFault(), "") << "seed " << seed << " step " << step;
            h.push(std::move(*o.edit));
            // Every old element still lives in some new one.
            for (int32_t level : kEditLevels) {
                // seen is sized by the starting table, since origins name the elements the
                // document was made from.
                std::vector<char> seen(start[level].size(), 0);
                for (int32_t i = 0; i < d.count(level); ++i)
                    for (int32_t old : d.origin(level, i))
                        seen[size_t(old)] = 1;
                ASSERT_EQ(std::count(seen.begin(), seen.end(), 0), 0) << "seed " << seed;
            }
        }
        const ElementTable end = d.model().Elements;
        // Undoing every pushed edit must keep the invariants at each step and end on the start
        // table exactly; redoing all must reach the end table again.
        while (h.undo(d))
            ASSERT_EQ(d.invariantFault(), "") << "seed " << seed;
        EXPECT_EQ(d.model().Elements, start) << "seed " << seed;
        while (h.redo(d)) {
        }
        EXPECT_EQ(d.model().Elements, end) << "seed " << seed;
    }
}
