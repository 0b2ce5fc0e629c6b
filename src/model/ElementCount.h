// How many entries the table of an element type holds: the one count every
// reader of a type code uses (the drill, the element panel, svk-tool).
#pragma once

#include "model/LessonModel.h"

#include <algorithm>
#include <cstdint>

namespace svk {

// Entries of the table that element type `tp` addresses: words (2) to
// sentences (6) and announcement spans (40); the smaller of the stored count
// and the entries held, so every index below it can be read. -1 for a type
// that addresses no table.
inline int32_t elementCount(const TDorBase& m, int64_t tp) {
    const auto held = [](int32_t count, size_t size) {
        return static_cast<int32_t>(std::clamp<int64_t>(
            std::min<int64_t>(count, static_cast<int64_t>(size)), 0, INT32_MAX));
    };
    switch (tp) {
    case kTypeWord:
        return held(m.EWdCt, m.EWd.size());
    case kTypeCollocation:
        return held(m.ECoCt, m.ECo.size());
    case kTypePhrase:
        return held(m.EPhCt, m.EPh.size());
    case kTypeClause:
        return held(m.EClCt, m.ECl.size());
    case kTypeSentence:
        return held(m.ESnCt, m.ESn.size());
    case kTypeAnnounce:
        return held(m.AncCt, m.Anc.size());
    default:
        return -1;
    }
}

// Whether `no` indexes an entry of element type `tp`'s table.
inline bool elementInTable(const TDorBase& m, int64_t tp, int64_t no) {
    return no >= 0 && no < elementCount(m, tp);
}

} // namespace svk
