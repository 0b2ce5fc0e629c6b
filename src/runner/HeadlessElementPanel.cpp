// The element panel's logic over the model: overlap, current element, play.
#include "runner/HeadlessElementPanel.h"

#include "model/ElementCount.h"
#include "runner/LessonRunner.h"

#include <cmath>
#include <cstdio>
#include <cstring>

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

bool HeadlessElementPanel::showable(int32_t tp, int32_t no) const {
    return tp >= kTypeWord && tp <= kTypeSentence && elementInTable(model_, tp, no);
}

std::string HeadlessElementPanel::playCurrent(RunnerPlayer& player, int32_t flags) {
    const int32_t tp = model_.crWPStp(), no = model_.crWPSno();
    const uint32_t size = model_.MixCount(tp, no, model_.EOvlpFlg, model_.EOvlp, 0, false);
    if (!model_.MixRefusal.empty()) return model_.MixRefusal;
    if (!allocMixBuf(size)) return {};
    model_.MixSet(tp, no, model_.EOvlpFlg, model_.EOvlp, mixBuffer(), 0, false);
    player.SetOptionWav(mixBuffer(), size);
    player.PlayOptionWav(flags, false);
    toggleMixSlot();
    return {};
}

bool HeadlessElementPanel::playSpan(RunnerPlayer& player, const RecordingSpan& span,
                                    int32_t flags) {
    if (!model_.pSource || span.bytes == 0 || span.offset > model_.SourceBytes ||
        span.bytes > model_.SourceBytes - span.offset)
        return false;
    if (!allocMixBuf(span.bytes)) return false;
    std::memcpy(mixBuffer(), model_.pSource + span.offset, span.bytes);
    player.SetOptionWav(mixBuffer(), span.bytes);
    player.PlayOptionWav(flags, false);
    toggleMixSlot();
    return true;
}

} // namespace svk
