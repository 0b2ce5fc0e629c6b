// Which element kinds a learner plays one by one: the word, collocation,
// phrase, clause and sentence (free text, paragraphs, chapters and the
// announcement are played only as parts of a lesson).
#pragma once

#include "model/LessonModel.h"

#include <cstdint>

namespace svk {

constexpr bool isPlayableKind(int32_t type) {
    return type >= kTypeWord && type <= kTypeSentence;
}

} // namespace svk
