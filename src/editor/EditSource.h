// Everything the editor window needs of a lesson file before it can show it:
// the lesson as read, its waveform pyramid and its content hash (the
// history's key). The hash reads the file a second time, so it runs on a
// thread of its own while the lesson is read and its pyramid built.
#pragma once
#include "editor/LessonFiles.h"
#include "editor/PeakPyramid.h"

#include <memory>
#include <string>

namespace svk::editor {

struct EditSource {
    std::shared_ptr<const OpenedLesson> lesson;
    std::unique_ptr<PeakPyramid> peaks; // points into lesson->recording
    std::string hash;
};

// Throws what openLesson throws, and std::runtime_error when the file cannot
// be hashed.
EditSource loadEditSource(const std::string& path);

} // namespace svk::editor
