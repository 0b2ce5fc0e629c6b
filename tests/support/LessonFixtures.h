// Lesson fixtures for tests: small models built in code and turned into
// lesson-file bytes with the writer, plus a helper that reads bytes back the
// way the player loads them.
#pragma once
#include "model/LessonModel.h"
#include "audio/LessonLoad.h"
#include "writer/LessonWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace svk::test {

// 16-bit stereo PCM at 8000 Hz: small and quick.
tWAVEFORMATEX smallFormat();

// `seconds` of recording in `format`, every sample a recognisable ramp.
std::vector<char> rampSamples(const tWAVEFORMATEX& format, double seconds);

// One chapter, one paragraph, two sentences; sentence 0 has clauses 0-1,
// sentence 1 clause 2; phrases 0-1 | 2 | 3; collocations 0-1 | 2 | 3 | 4;
// words 0-1 | 2 | 3 | 4-5 | 6-7. Word i runs from 0.5*i to 0.5*i + 0.4 s.
// One cluster of two lessons titled "first".
TDorBase smallModel();

// A cluster over the lessons; appends the lessons to LsnClst.
void addCluster(TDorBase& m, const std::string& title, const std::vector<TLesson>& lessons);
// A lesson drilling element `no` of type `tp`.
TLesson lessonOf(int32_t tp, int32_t no, bool lsEx = false, bool elEx = false);

struct FileParts {
    bool lessons = true;
    bool announcement = false;
    double recordingSeconds = 5.0;
    double announcementSeconds = 1.0;
};
// The lesson file of a model, in memory.
std::vector<char> lessonBytes(const TDorBase& m, const FileParts& parts = {});

// Reads bytes as a fresh load does (no device); throws what the reader throws.
ReadLessonResult readBytes(const std::vector<char>& bytes);

// A random well-formed model: every level present, random sizes and texts.
TDorBase randomModel(uint32_t seed);

} // namespace svk::test
