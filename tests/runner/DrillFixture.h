// A drill over an in-memory lesson model: five sentences, each with one
// clause, one phrase, one collocation and three words; three announcement
// spans; the lessons given by each test. The view and the player are the
// in-memory ones; the mixer lays every element out with a known length and
// records each call. Sounds end only when the test says so.
#pragma once

#include "model/LessonModel.h"
#include "runner/HeadlessElementPanel.h"
#include "runner/LessonRunner.h"
#include "runner/ManualPlayer.h"
#include "runner/StateView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace svk::test {

struct MixCall {
    bool set;
    int32_t tp, no;
    bool fg;
    double ov;
    uint32_t ofs;
    bool mute;
};

class FakeMixer : public ElementMixer {
public:
    // Bytes of one element: distinct per element, whole frames.
    static uint32_t length(int32_t tp, int32_t no) { return 4u * (100u + 10u * tp + no); }
    std::vector<MixCall> calls;
    uint32_t MixCount(int32_t tp, int32_t no, bool fg, double ov, uint32_t ofs,
                      bool mute) override {
        calls.push_back({false, tp, no, fg, ov, ofs, mute});
        return ofs + length(tp, no);
    }
    uint32_t MixSet(int32_t tp, int32_t no, bool fg, double ov, char* p, uint32_t ofs,
                    bool mute) override {
        calls.push_back({true, tp, no, fg, ov, ofs, mute});
        p[ofs] = static_cast<char>(tp); // proves the buffer is there and big enough
        return ofs + length(tp, no);
    }
    std::vector<MixCall> counts() const {
        std::vector<MixCall> out;
        for (const MixCall& c : calls)
            if (!c.set) out.push_back(c);
        return out;
    }
};

// A lesson drilling sentence `no` (overlap 50, once) with nothing asked yet.
TLesson sentenceLesson(int32_t no);
// The same lesson with a guide: announcement `lsNo`, a pause, section texts.
TLesson guideLesson(int32_t no, int32_t lsNo, const std::string& guideE = "Guide E",
                    const std::string& guideJ = "");

struct Drill {
    TDorBase m;
    StateView view;
    LessonSettings settings;
    HeadlessElementPanel panel{m};
    ManualPlayer player;
    FakeMixer mixer;
    StdRandom random{20261215};
    LessonRunner runner{m, view, settings, panel, player, mixer, random};

    Drill();
    // Makes the lessons the only cluster (or one of several) and puts the
    // drill at its start, as a load does.
    void setLessons(const std::vector<TLesson>& lessons);
    void setClusters(const std::vector<std::vector<TLesson>>& clusters,
                     const std::vector<std::string>& titles);
    // Ends sounds until the chain stops; returns the flags each ending saw.
    std::vector<int32_t> finishChain();
    // Flags of the last play request (-999 when none).
    int32_t lastFlags() const;
    size_t plays() const { return player.requests.size(); }
    uint32_t gap(double seconds) const { return runner.gapBytes(seconds); }
};

} // namespace svk::test
