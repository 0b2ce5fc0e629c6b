// Opening a lesson for editing and saving it. The editor changes only the
// structure block, the lessons and the explanation file: the recording's
// WAVE section and the announcement block are copied byte for byte from the
// file that was opened, so a lesson saved unchanged is the file it was.
// Saving writes a fresh file beside the target, reads it back, and only then
// renames it over the target.
#pragma once
#include "editor/EditDocument.h"
#include "model/SampleBuffer.h"
#include "model/WaveFormat.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace svk::editor {

// The file an edit started from.
struct OpenedLesson {
    std::string path;
    TDorBase model; // as read, derivations done, explanations attached
    tWAVEFORMATEX format{};
    SampleBuffer recording; // empty in an outline until its samples are read
    double seconds = 0.0;   // length of the recording
    // Where the recording's samples lie in the file, and how many bytes.
    uint64_t samplesAt = 0, samplesSize = 0;
    // Where the blocks end in the file: the recording, the structure, the lessons.
    uint64_t recordingEnd = 0, structureEnd = 0, lessonsEnd = 0, fileSize = 0;
    bool hasLessons = false;
    bool hasExplanation = false;       // the explanation file was there
    std::vector<std::string> comments; // the explanations as read, one per sentence
};

// The explanation file of a lesson: its name with ".txt" for the extension.
std::string explanationPathOf(const std::string& lessonPath);

// Reads a lesson and its explanation file. Throws svk::OpenError when the
// lesson cannot be opened and svk::FormatError when it is damaged.
OpenedLesson openLesson(const std::string& path);
// The same without the recording's samples: the texts and times, read in
// milliseconds where the samples of a long recording take a second.
OpenedLesson openLessonOutline(const std::string& path);

// For every level the editor changes: the new numbers of each old element
// (several for a split one) and the old numbers of each new one (several for
// a merged one).
struct ElementMap {
    std::map<int32_t, std::vector<std::vector<int32_t>>> newOfOld;
    std::map<int32_t, std::vector<std::vector<int32_t>>> oldOfNew;
};
ElementMap elementMapOf(const EditDocument& doc);

// The lesson table with every drill's element renumbered through the map: a
// split element's drill drills its first part, merged ones the whole.
TALesson renumberedLessons(const TALesson& lessons, const ElementMap& map);

// Whether the explanations differ from those opened (their number included).
bool explanationsChanged(const OpenedLesson& from, const EditDocument& doc);

// The explanation file's bytes for the document's sentences, one "[cm]"
// line each, CR LF lines, code page 932 as the texts are kept.
std::string explanationBytes(const ElementRows& sentences);

// Writes the edited lesson to `path` (the opened file or another) and, when
// the explanations changed or the target is another file that should carry
// them, its explanation file. Throws svk::FileWriteError (the old files then
// stand as they were) and std::runtime_error for a source file that changed
// since it was opened.
void saveLesson(const OpenedLesson& from, const EditDocument& doc, const std::string& path);

} // namespace svk::editor
