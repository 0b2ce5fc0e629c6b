// Spoken forms of written tokens, and transcripts split into sentences,
// clauses and phrases.
#include "align/TranscriptScript.h"
#include "align/TextNormalizer.h"

#include <gtest/gtest.h>

using namespace svk::align;
using namespace svk::build;

namespace {

// Joins the words of one spoken form with single spaces and no leading space, so {"twenty",
// "five"} gives "twenty five" and an empty form gives "".
std::string join(const SpokenForm& f) {
    std::string s;
    for (const auto& w : f)
        s += (s.empty() ? "" : " ") + w;
    return s;
}

// Flattens every form that spokenForms returns into one string, keeping their order, so a row can
// list its expected forms as plain strings.
std::vector<std::string> forms(const char* token) {
    std::vector<std::string> out;
    for (const auto& f : spokenForms(token))
        out.push_back(join(f));
    return out;
}

} // namespace

TEST(SpokenForms, NumbersAbbreviationsAndSymbolsAreSaidAsWords) {
    struct Row {
        const char* token;
        std::vector<std::string> expected; // the forms in order
    };
    const Row rows[] = {
        {"Hello,", {"hello"}},
        {"\"Don't", {"don't"}},
        {"it\xE2\x80\x99s", {"it's"}},
        {"1990", {"nineteen ninety", "one thousand nine hundred ninety"}},
        // The year reading and the cardinal reading are the same words: listed once.
        {"2005.", {"two thousand five", "twenty oh five"}},
        {"1,200", {"one thousand two hundred"}},
        {"3.5", {"three point five"}},
        {"21st", {"twenty first"}},
        {"1990s", {"nineteen nineties", "one thousand nine hundred nineties"}},
        {"9:30", {"nine thirty"}},
        {"$25", {"twenty five dollars"}},
        {"50%", {"fifty percent"}},
        {"Dr.", {"doctor", "drive"}},
        {"etc.", {"et cetera"}},
        {"e.g.", {"for example", "e g"}},
        {"&", {"and"}},
        {"well-known", {"well known", "wellknown"}},
        {"FBI", {"fbi", "f b i"}},
        {"...", {}},
    };
    // Each row is checked against the whole ordered list, so a missing, extra or reordered form
    // fails the row.
    for (const Row& r : rows) {
        // Failures inside the loop carry the token, which tells the rows apart.
        SCOPED_TRACE(r.token);
        auto got = forms(r.token);
        EXPECT_EQ(got, r.expected);
        // A form is never listed twice.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(std::find(got.begin() + i + 1, got.end(), got[i]), got.end()) << got[i];
    }
    EXPECT_EQ(cardinalWords(0), "zero");
    // The empty thousands group in 1 000 001 adds no words: the result is "one million one", with
    // no "zero thousand" between.
    EXPECT_EQ(cardinalWords(1000001), "one million one");
    EXPECT_EQ(ordinalWords(12), "twelfth");
}

TEST(TranscriptScript, SentencesClausesAndPhrasesFollowTheDocumentedRules) {
    const auto paragraphs = splitTranscript(
        "Dr. Smith arrived at 9 a.m. on Monday. Was he late?\n"
        "He said \xE2\x80\x9Cno.\xE2\x80\x9D J. R. Hartley waited!\n\n"
        "A new paragraph starts here");
    // Only the blank line ("\n\n") starts a new paragraph; the single "\n" after "late?" keeps the
    // first two lines in one paragraph of four sentences.
    ASSERT_EQ(paragraphs.size(), 2u);
    // "Dr.", "a.m." and the initials "J." and "R." end no sentence, the curly quotes come out
    // straight, and the closing quote stays with "no.".
    EXPECT_EQ(paragraphs[0], (std::vector<std::string>{"Dr. Smith arrived at 9 a.m. on Monday.", "Was he late?",
                                                       "He said \"no.\"", "J. R. Hartley waited!"}));
    // A last sentence with no end mark is still kept.
    EXPECT_EQ(paragraphs[1], (std::vector<std::string>{"A new paragraph starts here"}));
    // The same rule as subtitles' sentences: "..." goes on.
    EXPECT_EQ(splitTranscript("Well... I think so. Yes."),
              (std::vector<std::vector<std::string>>{{"Well... I think so.", "Yes."}}));
    // A subtitle's sentence as a script's: marks harmless, no word-less start.
    EXPECT_EQ(transcriptSentence("-- and/or \xE2\x80\x9Cthis\xE2\x80\x9D |  that."),
              "and-or \"this\" that.");
    // A sentence made only of marks, with no word, comes back empty.
    EXPECT_EQ(transcriptSentence("... !"), "");
    // Japanese given per sentence becomes its "jp:" line; none gives none.
    const LessonScript withJapanese = parseLessonScript(scriptFromTranscript(
        "It rained. We stayed in.", "t", "a.wav", {"\xE9\x9B\xA8\xE3\x80\x82", " "}));
    ASSERT_EQ(withJapanese.sentences.size(), 2u);
    EXPECT_EQ(withJapanese.sentences[0].jpn.utf8, "\xE9\x9B\xA8\xE3\x80\x82");
    // The second Japanese entry is only a space, so that sentence gets an empty Japanese text.
    EXPECT_EQ(withJapanese.sentences[1].jpn.utf8, "");

    // "|" marks phrase breaks and "/" clause breaks; the comma after "river" closes the first
    // clause.
    EXPECT_EQ(markSentence("When the train stopped at the river, a musician got on with his guitar."),
              "When the train stopped | at the river, / a musician got | on with his guitar.");
    // A short piece before a comma stays in the clause.
    EXPECT_EQ(markSentence("Yes, I know."), "Yes, I know.");
    // A transcript of only spaces and newlines has no sentence and throws.
    EXPECT_THROW(scriptFromTranscript("  \n\n ", "t", "a.wav"), ScriptError);
    // A transcript made only of multibyte UTF-8 characters also throws.
    EXPECT_THROW(scriptFromTranscript("\xE7\x8C\xAB\xE3\x81\x8C\xE5\xA5\xBD\xE3\x81\x8D\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82", "t", "a.wav"), ScriptError);

    const std::string script = scriptFromTranscript("The cat sat on the mat, and the dog slept. It rained.", "Cats", "cats.mp3");
    const LessonScript parsed = parseLessonScript(script);
    // The recording name passed in comes back unchanged in the parsed script.
    EXPECT_EQ(parsed.recording.utf8, "cats.mp3");
    ASSERT_EQ(parsed.sentences.size(), 2u);
    // The comma before "and" splits the first sentence into two clauses.
    EXPECT_EQ(parsed.sentences[0].clauses.size(), 2u);
    // The drills: sentences, clauses and phrases, words, and the quiz.
    const auto drills = drillClusters(parsed);
    // Four clusters, in the order the comment above gives, so the quiz is drills[3].
    ASSERT_EQ(drills.size(), 4u);
    // The sentence cluster has one lesson for each of the two sentences.
    EXPECT_EQ(drills[0].lessons.size(), 2u);
    EXPECT_TRUE(drills[0].lessons[0].fg);
    EXPECT_EQ(drills[3].lessons.size(), 2u);
    // The quiz cluster's first lesson has Qyn set, as the sentence cluster's first has fg.
    EXPECT_TRUE(drills[3].lessons[0].Qyn);
    // No lesson in any cluster has a negative no.
    for (const auto& c : drills)
        for (const auto& l : c.lessons)
            EXPECT_GE(l.no, 0);
}
