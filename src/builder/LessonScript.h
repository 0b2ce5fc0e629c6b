// The lesson script: a UTF-8 text that describes one lesson (title, sentences
// marked into clauses, phrases, collocations and words with their texts,
// guide announcements, clusters of lessons). parseLessonScript turns it into
// the records below; every fault raises ScriptError naming the line.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace svk::build {

// The largest script svk-build reads: far more than any lesson's text.
inline constexpr uint64_t kMaxScriptBytes = 4u << 20; // 4 MiB

class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& what);
    int line() const { return line_; }

private:
    int line_;
};

// A text of the script with the line it came from (for error messages).
struct ScriptText {
    std::string utf8;
    int line = 0;
};

// One element below the sentence: a clause, phrase, collocation or word.
// first..last index the level below within the same sentence (words for a
// collocation, collocations for a phrase, phrases for a clause); a word has
// none. Eng is filled with the element's own words when the script gives no
// text; Jpn stays empty (no translation) unless a "jp:" line gives one.
struct ScriptElement {
    int first = 0, last = -1;
    ScriptText eng, jpn;
};

struct ScriptSentence {
    int line = 0;
    int chapter = 0, paragraph = 0;       // indices into the script's chapters/paragraphs
    std::string spoken;                   // what the synthesizer reads: the words, space-separated
    std::vector<std::string> spokenWords; // each word as written (punctuation kept)
    std::vector<ScriptElement> clauses, phrases, collocations, words;
    ScriptText eng, jpn;
    std::vector<ScriptText> comment; // explanation lines, joined with line breaks
    double angle = 90.0;             // spread of the stereo directions, degrees
    double clauseOverlap = 30.0;     // clause overlap at full overlap, percent
    double phraseOverlap = 100.0;    // phrase overlap at full overlap, percent
};

struct ScriptChapter {
    ScriptText heading;
    int firstParagraph = 0, lastParagraph = -1;
};
struct ScriptParagraph {
    ScriptText heading;
    int firstSentence = 0, lastSentence = -1;
};

struct ScriptAnnouncement {
    ScriptText spoken; // English, read by the synthesizer
};

// One drill step. Element numbers are already global and zero-based.
struct ScriptLesson {
    int line = 0;
    int32_t tp = 6, no = 0, tm = 1;
    bool fg = false;
    double ov = 0.0, ps = 0.0;
    bool Qov = false, Qnm = false, Qen = false, Qjp = false, Qcl = false, Qrp = false;
    bool Aov = false, Anm = false, Aen = false, Ajp = false, Acl = false, Arp = false;
    bool lsEx = false, elEx = false, Qyn = false;
    int32_t lsNo = -1; // announcement number, -1 none
    double lsPs = 0.0;
    int32_t YnYgo = 0, YnNbk = 0;
    ScriptText YnYstr, YnNstr, cmE, cmJ, lsCmE, lsCmJ;
};

struct ScriptCluster {
    ScriptText title;
    std::vector<ScriptLesson> lessons;
};

struct LessonScript {
    ScriptText title;
    ScriptText recording; // "recording: FILE": the words are cut from this recording, not spoken
    double gain = 0.5, fade = 0.001, interval = 0.1, guideGain = 0.5;
    std::vector<ScriptChapter> chapters;
    std::vector<ScriptParagraph> paragraphs;
    std::vector<ScriptSentence> sentences;
    std::vector<ScriptAnnouncement> announcements;
    std::vector<ScriptCluster> clusters;
};

LessonScript parseLessonScript(std::string_view text);

// A word as a learner sees it: the written token without surrounding
// punctuation ("is?" -> "is", "\"Hello," -> "Hello"); apostrophes inside stay.
std::string bareWord(std::string_view token);

} // namespace svk::build
