// Reads a lesson for the editor window on a thread of its own, in two steps:
// the outline (texts and times: the window is usable with it), then the
// recording with its pyramid and the file's hash. Each result is handed to
// the window's thread. A loader destroyed before it is done stops reading and
// waits for its thread, and hands nothing more over.
#pragma once
#include "editor/EditSource.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace svk::editor {

class LessonLoader {
public:
    struct Handlers {
        std::function<void(std::shared_ptr<OpenedLesson>)> outlined;
        std::function<void(RecordingRead)> recorded;
        // What failed: the outline (nothing was handed over) or the recording.
        std::function<void(bool outline, const std::string& detail)> failed;
        // Runs on the loader's thread between the two steps, when set: a
        // test holds the recording back with it to act in between.
        std::function<void()> beforeRecording;
    };
    // The handlers run on the thread of `context`, which outlives the loader.
    LessonLoader(QObject* context, std::string path, Handlers handlers);
    ~LessonLoader();
    LessonLoader(const LessonLoader&) = delete;
    LessonLoader& operator=(const LessonLoader&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread thread_;
};

} // namespace svk::editor
