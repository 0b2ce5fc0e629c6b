// Helpers of the lesson-builder tests: loading built lessons as the player
// does, and whether the speech synthesizer is there.
#pragma once
#include "builder/LessonBuilder.h"
#include "audio/LessonLoad.h"
#include "writer/LessonWriter.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace svk::build::test {

inline bool synthesizerPresent() {
    return std::system("command -v festival >/dev/null 2>&1") == 0 &&
           std::filesystem::exists("/usr/share/festival/voices/us/cmu_us_slt_arctic_hts");
}

// The lesson file bytes svk-build would write for a built lesson.
inline std::vector<char> lessonFileBytes(const BuiltLesson& b) {
    AnnouncementAudio ann;
    ann.format = b.format;
    ann.samples = b.announcements;
    ann.spans = b.model.Anc;
    LessonFileContent c;
    c.model = &b.model;
    c.format = b.format;
    c.samples = b.recording;
    c.announcement = &ann;
    return buildLessonFile(c);
}

inline ReadLessonResult loadBytes(const std::vector<char>& bytes) {
    LessonFile f = LessonFile::fromMemory(bytes.data(), bytes.size());
    TDorBase fresh;
    return readLessonFile(f, fresh, tWAVEFORMATEX{});
}

} // namespace svk::build::test
