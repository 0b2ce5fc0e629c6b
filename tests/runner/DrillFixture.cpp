/*
 * Builds the in-memory drill used by the runner tests. The helpers make sentence lessons, with or
 * without a guide, and the constructor fills the model with elements and spans. Two more calls
 * load lessons and play out the sounds the runner asks for. The constructor must run first:
 * setClusters then selects cluster 0 and resets the runner against the filled model. finishChain
 * only moves the drill on because each completion goes back into the runner through the player
 * callback set in the constructor.
 */
#include "DrillFixture.h"

namespace svk::test {

TLesson sentenceLesson(int32_t no) {
    TLesson l;
    l.tp = kTypeSentence;
    l.no = no;
    l.tm = 1;
    l.fg = true;
    l.ov = 50.0;
    return l;
}

// Built on sentenceLesson, so the overlap, fg and repeat count stay the same. The lsPs of 0.5 is
// the pause the engine test measures as gap(0.5) after the announcement span.
TLesson guideLesson(int32_t no, int32_t lsNo, const std::string& guideE,
                    const std::string& guideJ) {
    TLesson l = sentenceLesson(no);
    l.lsEx = true;
    l.lsNo = lsNo;
    l.lsPs = 0.5;
    l.lsCmE = guideE;
    l.lsCmJ = guideJ;
    return l;
}

Drill::Drill() {
    // 16-bit stereo gives 4-byte frames and 176400 bytes a second, so gap(0.1) is 17640 bytes, the
    // first case of the gap test.
    m.getDataFormat.wFormatTag = 1;
    m.getDataFormat.nChannels = 2;
    m.getDataFormat.nSamplesPerSec = 44100;
    m.getDataFormat.nAvgBytesPerSec = 176400;
    m.getDataFormat.nBlockAlign = 4;
    m.getDataFormat.wBitsPerSample = 16;
    m.DorTitle = "Drill Title";
    for (int s = 0; s < 5; ++s) {
        Element sn;
        // Sentence s owns clause, phrase and collocation s and words 3s to 3s+2. For example,
        // sentence 4 covers words 12 to 14, the range the random quiz test expects inside sentence
        // 4.
        sn.ClL() = sn.ClH() = sn.PhL() = sn.PhH() = sn.CoL() = sn.CoH() = s;
        sn.WdL() = 3 * s;
        sn.WdH() = 3 * s + 2;
        sn.Eng = "Sentence " + std::to_string(s);
        sn.Jpn = "Bun " + std::to_string(s);
        sn.Cmt = "Comment " + std::to_string(s);
        m.ESn().push_back(sn);
        Element cl;
        cl.SnNo() = s;
        cl.PhL() = cl.PhH() = cl.CoL() = cl.CoH() = s;
        cl.WdL() = 3 * s;
        cl.WdH() = 3 * s + 2;
        cl.Eng = "Clause " + std::to_string(s);
        m.ECl().push_back(cl);
        Element ph;
        ph.SnNo() = ph.ClNo() = s;
        ph.CoL() = ph.CoH() = s;
        ph.WdL() = 3 * s;
        ph.WdH() = 3 * s + 2;
        ph.Eng = "Phrase " + std::to_string(s);
        m.EPh().push_back(ph);
        Element co;
        co.SnNo() = co.ClNo() = co.PhNo() = s;
        co.WdL() = 3 * s;
        co.WdH() = 3 * s + 2;
        co.Eng = "Colloc " + std::to_string(s);
        m.ECo().push_back(co);
        for (int w = 0; w < 3; ++w) {
            Element wd;
            wd.SnNo() = wd.ClNo() = wd.PhNo() = wd.CoNo() = s;
            // Words are half a second apart and 0.4 long, so they never overlap. Word 4 (s 1, w 1)
            // runs from 2.0 to 2.4.
            wd.St = 0.5 * (3 * s + w);
            wd.Ed = wd.St + 0.4;
            wd.Eng = "word " + std::to_string(3 * s + w);
            wd.Jpn = "go " + std::to_string(3 * s + w);
            m.EWd().push_back(wd);
        }
    }
    m.Anc = {{0.0, 1.0}, {1.0, 2.0}, {2.0, 3.0}};
    m.AncCt = 3;
    // Without this hook a finished sound would never reach lsnSoundDone, and no chain would
    // advance past its first part.
    player.onDone = [this](int32_t flags) { runner.lsnSoundDone(flags); };
}

void Drill::setLessons(const std::vector<TLesson>& lessons) {
    setClusters({lessons}, {""});
}

void Drill::setClusters(const std::vector<std::vector<TLesson>>& clusters,
                        const std::vector<std::string>& titles) {
    // Both lists are cleared, so a second call replaces the lessons instead of appending to them.
    m.LsnClst.clear();
    m.LsnClstInfoX.clear();
    for (size_t c = 0; c < clusters.size(); ++c) {
        TLessonClstInfo info;
        // st and ed1 are half-open bounds into LsnClst. Clusters of 2 and 3 lessons give [0,2) and
        // [2,5).
        info.st = static_cast<int32_t>(m.LsnClst.size());
        m.LsnClst.insert(m.LsnClst.end(), clusters[c].begin(), clusters[c].end());
        info.ed1 = static_cast<int32_t>(m.LsnClst.size());
        // Clusters with no title given get an empty one.
        info.Title = c < titles.size() ? titles[c] : "";
        m.LsnClstInfoX.push_back(info);
    }
    m.LsnClstCt = static_cast<int32_t>(clusters.size());
    // The runner is reset only after cluster 0 is selected, so its view and step describe the new
    // lessons; right after this the engine test sees the Start caption.
    m.selLsnClstX(0);
    runner.lsnBackToTop();
}

std::vector<int32_t> Drill::finishChain() {
    std::vector<int32_t> seen;
    // Each pass records the flags of the newest request before completing it. A completion may
    // queue the chain's next part, which the next pass then handles. The guard ends a chain that
    // keeps requesting sounds after 100 completions.
    for (int guard = 0; guard < 100 && player.playing(); ++guard) {
        seen.push_back(player.requests.back().flags);
        player.completeNext();
    }
    return seen;
}

int32_t Drill::lastFlags() const {
    return player.requests.empty() ? -999 : player.requests.back().flags;
}

} // namespace svk::test
