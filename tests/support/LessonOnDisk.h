// A lesson file written into a folder of the test's own and loaded as the
// player loads it, and svk-tool render run over it: the render tests compare
// the tool's WAVE file with what the loaded model mixes.
#pragma once
#include "LessonFixtures.h"
#include "audio/PcmPlayer.h"
#include "model/SampleBuffer.h"

#include <filesystem>
#include <string>

namespace svk::test {

struct LessonOnDisk {
    // `tag` names the folder (with the process id), so tests that run at
    // once keep apart.
    explicit LessonOnDisk(const std::string& tag, const FileParts& parts = {});
    ~LessonOnDisk(); // removes the folder
    LessonOnDisk(const LessonOnDisk&) = delete;
    LessonOnDisk& operator=(const LessonOnDisk&) = delete;

    std::filesystem::path dir;
    std::string lesson; // the file, smallModel() with `parts`
    TDorBase model;
    TWaveOutPl player;
    SampleBuffer announce;
};

// `tool render ARGS` with its output dropped: the exit status, -1 when the
// tool did not exit.
int runRender(const std::string& tool, const std::string& args);

} // namespace svk::test
