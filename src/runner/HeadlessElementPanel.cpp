// The element panel over the model: overlap and current element.
#include "runner/HeadlessElementPanel.h"

#include <cmath>
#include <cstdio>

namespace svk {

void HeadlessElementPanel::setOverlap(bool enabled, double percent) {
    overlapChecked_ = enabled;
    model_.EOvlpFlg = enabled;
    if (!(percent >= 0.0)) percent = 0.0; // below 0, and NaN
    if (percent > 100.0) percent = 100.0;
    model_.EOvlp = percent;
    if (enabled) {
        char text[32];
        std::snprintf(text, sizeof text, "%3.1f", percent);
        overlapText_ = text;
    }
}

void HeadlessElementPanel::selectElement(int32_t tp, int32_t no) {
    if (tp == kTypeFree) no = -1;
    model_.SelectWPS(tp, no);
}

} // namespace svk
