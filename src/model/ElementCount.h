// How many entries the table of an element type holds: the one count every
// reader of a type code uses (the drill, the element panel, svk-tool).
#pragma once

#include "model/LessonModel.h"

#include <algorithm>
#include <cstdint>

namespace svk {

// Entries of the table that element type `tp` addresses: words (2) to
// sentences (6) and announcement spans (40); for the spans the smaller of the
// stored count and the entries held, so every index below it can be read. -1
// for a type that addresses no table.
inline int32_t elementCount(const TDorBase& m, int64_t tp) {
    if (tp == kTypeAnnounce)
        return static_cast<int32_t>(std::clamp<int64_t>(
            std::min<int64_t>(m.AncCt, static_cast<int64_t>(m.Anc.size())), 0, INT32_MAX));
    if (tp >= kTypeWord && tp <= kTypeSentence) return m.count(static_cast<int32_t>(tp));
    return -1;
}

// Whether `no` indexes an entry of element type `tp`'s table.
inline bool elementInTable(const TDorBase& m, int64_t tp, int64_t no) {
    return no >= 0 && no < elementCount(m, tp);
}

} // namespace svk
