// The comparison window's title in the learner's words: which element the
// take is of ("文 3", "語 12").
#pragma once

#include "takecompare/CompareInput.h"

#include <QString>

namespace svk {

// The kind's Japanese name ("要素" for Other) and the element's number from
// 1; "お手本と録音" for a take of no element.
QString elementTitleText(takes::ElementKind kind, int32_t no);

} // namespace svk
