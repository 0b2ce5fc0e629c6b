/*
 * Turns plain English text into a lesson script. foldForScript folds the text to ASCII and blanks
 * the script's own mark characters. splitTranscript cuts it into paragraphs at blank lines and
 * into sentences where endsSentence says so, and markSentence inserts the clause and phrase marks.
 * scriptFromSentences writes the title, recording, paragraph, sentence and optional jp lines, and
 * scriptFromTranscript runs checkEnglishText before splitting.
 */
#include "align/TranscriptScript.h"

#include "align/Subtitles.h"
#include "align/TextNormalizer.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace svk::build {

namespace {

std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whitespace-separated, so blanks and line breaks collapse and no token is ever empty, which the
// back() in clausePunct relies on.
std::vector<std::string> tokens(std::string_view s) {
    std::vector<std::string> out;
    std::istringstream in{std::string(s)};
    std::string t;
    while (in >> t)
        out.push_back(t);
    return out;
}

// A clause ends at a bare dash token or at a token ending in a comma, semicolon or colon; a period
// does not count, since sentences end there.
bool clausePunct(const std::string& tok) {
    if (tok == "-" || tok == "--") return true;
    char c = tok.back();
    return c == ',' || c == ';' || c == ':';
}

bool phraseHead(const std::string& tok) {
    static const std::set<std::string> heads = {
        "about", "above", "after", "against", "along", "among", "around", "at", "before",
        "behind", "below", "between", "by", "during", "for", "from", "in", "into", "like",
        "near", "of", "off", "on", "onto", "over", "since", "through", "to", "toward",
        "towards", "under", "until", "up", "upon", "with", "within", "without", "and", "but",
        "or", "nor", "so", "yet", "because", "if", "when", "while", "although", "though",
        "unless", "whether", "that", "which", "who", "whom", "whose", "where", "than"};
    // The token is matched through bareWord and in lower case, so "In" and "in" both start a
    // phrase.
    return heads.count(lower(bareWord(tok))) != 0;
}

bool isWord(const std::string& tok) {
    return !bareWord(tok).empty();
}

} // namespace

namespace {

// Marks of the script format and control characters become blanks (a slash
// a dash), so a sentence's text never reads as a mark.
std::string foldForScript(std::string_view text) {
    std::string folded = svk::align::asciiFold(text);
    // Newlines are kept so splitTranscript still sees lines and blank lines; a carriage return
    // becomes a blank, so a CRLF blank line still reads as empty.
    for (auto& c : folded) {
        if (c == '/')
            c = '-';
        else if (c == '|' || c == '{' || c == '}' ||
                 (static_cast<unsigned char>(c) < 0x20 && c != '\n'))
            c = ' ';
    }
    return folded;
}

} // namespace

std::vector<std::vector<std::string>> splitTranscript(std::string_view text) {
    std::vector<std::vector<std::string>> paragraphs;
    const std::string folded = foldForScript(text);
    std::vector<std::string> current;
    std::string sentence;
    // Closing an empty sentence does nothing, so a sentence end followed by a line break or blank
    // line adds no empty sentence.
    auto closeSentence = [&] {
        if (!sentence.empty()) current.push_back(sentence);
        sentence.clear();
    };
    auto closeParagraph = [&] {
        closeSentence();
        if (!current.empty()) paragraphs.push_back(current);
        current.clear();
    };
    std::istringstream lines(folded);
    std::string line;
    while (std::getline(lines, line)) {
        auto toks = tokens(line);
        // A line with no token ends the paragraph; other line breaks only separate tokens, so a
        // sentence runs on over lines until endsSentence or a blank line.
        if (toks.empty()) {
            closeParagraph();
            continue;
        }
        for (const auto& t : toks) {
            // Pure punctuation at a sentence start joins the sentence before.
            if (sentence.empty() && !isWord(t) && !current.empty()) {
                current.back() += t;
                continue;
            }
            sentence += (sentence.empty() ? "" : " ") + t;
            if (svk::align::endsSentence(t)) closeSentence();
        }
    }
    // The last sentence is kept even without ending punctuation.
    closeParagraph();
    // A sentence without any word is dropped.
    for (auto& p : paragraphs)
        std::erase_if(p, [](const std::string& s) {
            auto t = tokens(s);
            return std::none_of(t.begin(), t.end(), isWord);
        });
    std::erase_if(paragraphs, [](const auto& p) { return p.empty(); });
    return paragraphs;
}

std::string markSentence(const std::string& sentence) {
    auto toks = tokens(sentence);
    // Word positions, to count words before and after a mark.
    std::vector<int> wordsUpTo(toks.size() + 1, 0);
    for (size_t i = 0; i < toks.size(); ++i)
        wordsUpTo[i + 1] = wordsUpTo[i] + (isWord(toks[i]) ? 1 : 0);
    const int total = wordsUpTo[toks.size()];
    std::string out;
    int clauseWords = 0, phraseWords = 0, clauseStart = 0;
    // Words left in the current clause (up to the next clause punctuation).
    auto clauseEndFrom = [&](size_t i) {
        size_t j = i;
        while (j < toks.size() && !clausePunct(toks[j]))
            ++j;
        return wordsUpTo[std::min(j + 1, toks.size())];
    };
    for (size_t i = 0; i < toks.size(); ++i) {
        const std::string& t = toks[i];
        const bool word = isWord(t);
        // The phrase mark goes before the head word, needs two words already in the phrase, and
        // needs two clause words from the head onward.
        if (word && phraseWords >= 2 && phraseHead(t) && clauseEndFrom(i) - wordsUpTo[i] >= 2) {
            out += " |";
            phraseWords = 0;
        }
        out += (out.empty() ? "" : " ") + t;
        if (word) {
            ++clauseWords;
            ++phraseWords;
        }
        // The clause mark goes after its punctuation: with five words up to the punctuation in a
        // seven-word sentence, 7 - 5 = 2 words follow and " /" is added. Both counters restart, so
        // a phrase never spans a clause mark.
        if (clausePunct(t) && clauseWords >= 3 && total - wordsUpTo[i + 1] >= 2) {
            out += " /";
            clauseWords = phraseWords = 0;
            clauseStart = wordsUpTo[i + 1];
        }
    }
    (void)clauseStart;
    return out;
}

std::string transcriptSentence(std::string_view text) {
    // Punctuation before the first word ("-- so", "... and") has no word
    // to belong to in a script's sentence.
    std::string out;
    // Folding and re-tokenising collapses blanks and line breaks; leading tokens with no word are
    // skipped, and later ones are kept.
    for (const auto& t : tokens(foldForScript(text)))
        if (!out.empty() || isWord(t)) out += (out.empty() ? "" : " ") + t;
    return out;
}

void checkEnglishText(std::string_view text, const char* what) {
    size_t dropped = 0;
    // letters counts ASCII letters after folding; dropped counts the characters the fold could not
    // map.
    const std::string folded = svk::align::asciiFold(text, &dropped);
    size_t letters = 0;
    for (char c : folded)
        if (std::isalpha(static_cast<unsigned char>(c))) ++letters;
    // Text of digits and punctuation alone counts as empty.
    if (letters == 0 && dropped == 0)
        throw TranscriptError(TranscriptError::Kind::Empty, std::string(what) + " is empty");
    // Integer division: 100 letters allow 20 dropped characters and 21 throw; with fewer than 5
    // letters any dropped character throws, as does text made only of unmapped characters.
    if (dropped > letters / 5)
        throw TranscriptError(TranscriptError::Kind::NotEnglish,
                              std::string(what) + " is not English text (" +
                                  std::to_string(dropped) +
                                  " characters outside the English alphabet)");
}

std::string scriptFromSentences(const std::vector<std::vector<std::string>>& paragraphs,
                                const std::vector<std::string>& japanese, const std::string& title,
                                const std::string& recording) {
    if (paragraphs.empty())
        throw TranscriptError(TranscriptError::Kind::Empty, "the transcript has no sentence");
    std::string s = "# Made by svk-build from a transcript.\n";
    s += "title: " + title + "\n";
    s += "recording: " + recording + "\n";
    size_t n = 0;
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        // Paragraphs are named "Paragraph 1", "Paragraph 2" and so on only when there is more than
        // one; a lone paragraph gets an empty name.
        s += "paragraph: " + (paragraphs.size() > 1 ? "Paragraph " + std::to_string(p + 1) : std::string()) + "\n";
        for (const auto& sn : paragraphs[p]) {
            s += "sentence: " + markSentence(sn) + "\n";
            // One line: its breaks would end the script's line.
            std::string jp = n < japanese.size() ? japanese[n] : std::string();
            for (char& c : jp)
                if (c == '\n' || c == '\r') c = ' ';
            if (!tokens(jp).empty()) s += "  jp: " + jp + "\n";
            ++n;
        }
    }
    return s;
}

std::string scriptFromTranscript(std::string_view transcript, const std::string& title,
                                 const std::string& recording,
                                 const std::vector<std::string>& japanese) {
    // Checking first means empty or non-English text throws its own kind; text that passes but
    // yields no sentence with a word still throws Empty from scriptFromSentences.
    checkEnglishText(transcript, "the transcript");
    return scriptFromSentences(splitTranscript(transcript), japanese, title, recording);
}

} // namespace svk::build
