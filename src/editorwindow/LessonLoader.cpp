// The editor's two-step lesson reading on its own thread.
#include "editorwindow/LessonLoader.h"

#include <QMetaObject>

#include <exception>

namespace svk::editor {

LessonLoader::LessonLoader(QObject* context, std::string path, Handlers handlers)
    : stop_(std::make_shared<std::atomic<bool>>(false)) {
    // The handlers sit behind a shared pointer, so every posted lambda keeps them alive by itself,
    // however long it waits in the context's queue after this thread has ended.
    auto h = std::make_shared<const Handlers>(std::move(handlers));
    thread_ = std::thread([context, path = std::move(path), h, stop = stop_] {
        // Runs `f` on the context's thread, unless the loader is gone by then.
        auto post = [&](std::function<void()> f) {
            QMetaObject::invokeMethod(
                context,
                [stop, f = std::move(f)] {
                    // The stop flag is read when the posted call runs on the context's thread, not
                    // when it is queued, so a result already queued when the destructor sets the
                    // flag is dropped.
                    if (!stop->load()) f();
                },
                Qt::QueuedConnection);
        };
        std::shared_ptr<OpenedLesson> outline;
        try {
            outline = std::make_shared<OpenedLesson>(openLessonOutline(path));
        } catch (const std::exception& e) {
            post([h, detail = std::string(e.what())] { h->failed(true, detail); });
            return;
        }
        post([h, outline] { h->outlined(outline); });
        // The outline is already posted here, so the window can work with the texts while this
        // hook blocks the loader's thread.
        if (h->beforeRecording) h->beforeRecording();
        try {
            // The read is handed the stop flag. The result goes through a shared pointer so the
            // posted lambda stays copyable, as std::function requires, and the handler can move it
            // out.
            auto r = std::make_shared<RecordingRead>(readRecording(*outline, stop.get()));
            post([h, r] { h->recorded(std::move(*r)); });
        } catch (const std::exception& e) {
            post([h, detail = std::string(e.what())] { h->failed(false, detail); });
        }
    });
}

LessonLoader::~LessonLoader() {
    // The flag is set before the join, so anything this thread posts from now on is dropped when
    // it runs.
    stop_->store(true);
    thread_.join();
}

} // namespace svk::editor
