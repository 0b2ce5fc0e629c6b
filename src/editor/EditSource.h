// Everything the editor window needs of a lesson file: the lesson as read,
// its waveform pyramid and its content hash (the history's key). The window
// shows the outline (texts and times) first; the recording's samples, its
// pyramid and the hash come from one pass over the file afterwards, each
// chunk hashed and taken into the pyramid while it is still in the cache.
#pragma once
#include "editor/LessonFiles.h"
#include "editor/PeakPyramid.h"

#include <atomic>
#include <memory>
#include <string>

namespace svk::editor {

struct EditSource {
    std::shared_ptr<const OpenedLesson> lesson;
    std::unique_ptr<PeakPyramid> peaks; // points into lesson->recording
    std::string hash;
};

// The recording of an outline, read from its file.
struct RecordingRead {
    SampleBuffer samples;
    std::unique_ptr<PeakPyramid> peaks; // points into samples, which keep their place when moved
    std::string hash;                   // of the whole file
};

// Reads the samples of `outline`'s file, hashing every byte of it in order.
// Throws std::runtime_error when the file cannot be read, or has changed
// since the outline was read, or `cancel` became true.
RecordingRead readRecording(const OpenedLesson& outline, const std::atomic<bool>* cancel = nullptr);

// The outline and its recording together. Throws what openLessonOutline and
// readRecording throw.
EditSource loadEditSource(const std::string& path);

} // namespace svk::editor
