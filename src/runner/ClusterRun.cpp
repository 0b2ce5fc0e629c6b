// The run through a cluster: what was judged on the way, and at the end of its
// last lesson the summary and the offer of the next cluster.
#include "runner/LessonRunner.h"

namespace svk {

void LessonRunner::countJudgement(DrillVerdict verdict) {
    ++run_.judged;
    if (verdict == DrillVerdict::Ok)
        ++run_.ok;
    else
        ++run_.notOk; // Not and both "Again" buttons: not understood yet
}

void LessonRunner::finishCluster() {
    ClusterSummary summary = run_;
    summary.cluster = m_.LsnClstNw;
    summary.clusterCount = m_.LsnClstCt;
    if (m_.LsnClstNw >= 0 && static_cast<size_t>(m_.LsnClstNw) < m_.LsnClstInfoX.size())
        summary.title = m_.LsnClstInfoX[static_cast<size_t>(m_.LsnClstNw)].Title;
    if (runStarted_) {
        const auto taken = now_() - runStart_;
        summary.seconds = std::chrono::duration_cast<std::chrono::seconds>(taken).count();
    }
    lsnBackToTop();
    view_.showClusterSummary(summary);
}

void LessonRunner::startNextCluster() {
    if (m_.LsnClstNw < 0 || m_.LsnClstNw + 1 >= m_.LsnClstCt) return;
    lsnClstChanged(m_.LsnClstNw + 1);
}

} // namespace svk
