// What a take is compared with: an element of the lesson mixed as the player
// would, made mono, and the element's words with their times from its start.
#pragma once

#include "model/LessonModel.h"
#include "takecompare/CompareInput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace svk::takes {

// The element mixed (overlapped when `overlap`, at `percent`) and brought to
// mono 16-bit: the channels' mean. Empty when the mixer refuses it or the
// lesson's samples are not 16-bit.
std::vector<int16_t> elementMono(TDorBase& model, int32_t tp, int32_t no, bool overlap,
                                 double percent);

// The element's words (UTF-8), their times in seconds from the element's
// first sample; none for an element outside its table.
std::vector<ModelWord> elementWords(const TDorBase& model, int32_t tp, int32_t no);

// The kind of a lesson element type; Other for a type without its own name.
ElementKind elementKind(int32_t tp);

// Interleaved lesson-format frames (16-bit) from the mono samples of
// compareSound, as bytes for the player.
std::vector<char> toBytes(const std::vector<int16_t>& samples);

} // namespace svk::takes
