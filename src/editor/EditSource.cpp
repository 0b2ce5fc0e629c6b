// Reading a lesson for the editor, its hash alongside.
#include "editor/EditSource.h"

#include "history/ContentHash.h"

#include <future>
#include <stdexcept>

namespace svk::editor {

EditSource loadEditSource(const std::string& path) {
    auto hashing =
        std::async(std::launch::async, [path] { return history::contentHashOfFile(path); });
    EditSource s;
    auto lesson = std::make_shared<OpenedLesson>(openLesson(path));
    s.peaks = std::make_unique<PeakPyramid>(lesson->recording.data(), lesson->recording.size(),
                                            lesson->format);
    s.lesson = std::move(lesson);
    const history::ContentHashResult h = hashing.get();
    if (!h.ok()) throw std::runtime_error(h.error.detail);
    s.hash = h.hash;
    return s;
}

} // namespace svk::editor
