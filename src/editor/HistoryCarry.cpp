// The element map of an edit in the history's terms.
#include "editor/HistoryCarry.h"

namespace svk::editor {

// Copies each level's list of old numbers per new element, in order, into the history's record;
// levels the history does not accept as element kinds are dropped, and the new-of-old direction is
// not carried.
history::LessonEdit lessonEditOf(const ElementMap& map, std::string oldId, std::string newId,
                                 std::int64_t savedAtMs) {
    history::LessonEdit e;
    e.oldId = std::move(oldId);
    e.newId = std::move(newId);
    e.savedAtMs = savedAtMs;
    for (const auto& [level, oldOfNew] : map.oldOfNew) {
        if (!history::isValidElementKind(level)) continue;
        auto& out = e.oldOfNew[static_cast<history::ElementKind>(level)];
        for (const auto& olds : oldOfNew)
            out.emplace_back(olds.begin(), olds.end());
    }
    return e;
}

} // namespace svk::editor
