// Turns a parsed lesson script and its synthesized speech into a lesson:
// the model's stored fields (texts in code page 932), the recording and the
// announcement audio (16-bit stereo PCM) and the explanation file's bytes.
#pragma once
#include "model/LessonModel.h"
#include "builder/LessonScript.h"
#include "builder/Speech.h"

#include <string>
#include <vector>

namespace svk::build {

// Silence laid around the spoken words, in seconds.
struct Spacing {
    double lead = 0.3; // before the first sentence
    double betweenWords = 0.12;
    double betweenSentences = 0.6;
    double fade = 0.002;         // ramp at each cut, so no cut clicks
    double searchWindow = 0.001; // a cut moves to the quietest sample this close to the boundary
};

struct BuiltLesson {
    TDorBase model;                  // stored fields filled; derived fields left to the reader
    tWAVEFORMATEX format{};          // 16-bit stereo PCM
    std::vector<char> recording;     // block A samples
    std::vector<char> announcements; // block D samples
    std::string explanation;         // the ".txt" file, code page 932, CR LF lines
};

// sentences[i] is the speech of script.sentences[i].spoken, announcements[j]
// that of script.announcements[j]. Throws ScriptError naming the line of a
// text that code page 932 cannot hold or of a sentence whose words the
// synthesizer did not speak one by one.
BuiltLesson assembleLesson(const LessonScript& script, const std::vector<SpokenText>& sentences,
                           const std::vector<SpokenText>& announcements, int sampleRate,
                           const Spacing& spacing = {});

// The lesson of a recording whose word times are known: wordTimes[s][w] is
// the start and end (seconds on the recording's time line) of word w of
// sentence s. The recording itself is left empty: the caller writes it.
BuiltLesson assembleTimedLesson(const LessonScript& script,
                                const std::vector<std::vector<std::pair<double, double>>>& wordTimes,
                                const std::vector<SpokenText>& announcements, int sampleRate);

// Adds the clusters and their lessons to the model's lesson tables. Throws
// ScriptError naming the line of a text code page 932 cannot hold.
void appendClusters(TDorBase& m, const std::vector<ScriptCluster>& clusters);

// Parses, synthesizes and assembles in one go.
BuiltLesson buildLessonFromScript(std::string_view scriptText, int sampleRate = 22050);

// Converts every text of the script to code page 932 and throws ScriptError
// naming the line of the first one that cannot be converted.
void checkTexts(const LessonScript& script);

// The explanation file: one "[cm]" line per sentence after "[ok]1". A comment
// line break is written as backslash-n and a backslash doubled.
std::string explanationText(const LessonScript& script);

} // namespace svk::build
