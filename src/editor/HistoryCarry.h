// What the history needs to follow a saved edit: the lesson's identity
// before and after and how the element numbers moved.
#pragma once
#include "editor/LessonFiles.h"
#include "history/HistoryStore.h"

#include <string>

namespace svk::editor {

history::LessonEdit lessonEditOf(const ElementMap& map, std::string oldId, std::string newId,
                                 std::int64_t savedAtMs);

} // namespace svk::editor
