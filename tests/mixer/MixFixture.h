// Small in-memory lessons for the mixer tests and benchmark: an element tree
// built top-down, with a recording of generated samples the fixture owns.
#pragma once
#include "model/LessonModel.h"

#include <cstdint>
#include <vector>

namespace svk::test {

inline tWAVEFORMATEX stereo16(uint32_t rate) {
    tWAVEFORMATEX f;
    f.wFormatTag = 1;
    f.nChannels = 2;
    f.nSamplesPerSec = rate;
    f.nAvgBytesPerSec = rate * 4;
    f.nBlockAlign = 4;
    f.wBitsPerSample = 16;
    return f;
}

// Time of the middle of frame k, so that a span from frameTime(a) to
// frameTime(b) is exactly b - a frames whatever the rounding of the product.
inline double frameTime(int64_t k, uint32_t rate) {
    return (static_cast<double>(k) + 0.5) / rate;
}

// Builds the tree: every element added belongs to the last element added one
// level up. Words carry their own span in seconds.
class LessonFixture {
public:
    explicit LessonFixture(uint32_t rate = 44100) : rate_(rate) {
        model.getDataFormat = stereo16(rate);
    }

    TDorBase model;
    std::vector<int16_t> source;   // interleaved left, right
    std::vector<int16_t> announce; // interleaved left, right

    uint32_t rate() const { return rate_; }

    int32_t sentence(double angMx = 90, double clOvEd = 30, double phOvEd = 100) {
        Element s;
        s.St = 0, s.Ed = -1;
        s.ClL() = -1, s.ClH() = -2;
        s.AngMx = angMx, s.ClOvEd = clOvEd, s.PhOvEd = phOvEd;
        model.ESn().push_back(s);
        sync();
        return last(model.ESn());
    }
    int32_t clause() {
        Element c;
        c.St = 0, c.Ed = -1;
        c.PhL() = -1, c.PhH() = -2;
        c.SnNo() = last(model.ESn());
        model.ECl().push_back(c);
        attach(model.ESn().back().ClL(), model.ESn().back().ClH(), last(model.ECl()));
        sync();
        return last(model.ECl());
    }
    int32_t phrase() {
        Element p;
        p.St = 0, p.Ed = -1;
        p.CoL() = -1, p.CoH() = -2;
        p.ClNo() = last(model.ECl());
        p.SnNo() = model.ECl().back().SnNo();
        model.EPh().push_back(p);
        attach(model.ECl().back().PhL(), model.ECl().back().PhH(), last(model.EPh()));
        sync();
        return last(model.EPh());
    }
    int32_t collocation() {
        Element c;
        c.St = 0, c.Ed = -1;
        c.WdL() = -1, c.WdH() = -2;
        c.PhNo() = last(model.EPh());
        c.ClNo() = model.EPh().back().ClNo();
        c.SnNo() = model.EPh().back().SnNo();
        model.ECo().push_back(c);
        attach(model.EPh().back().CoL(), model.EPh().back().CoH(), last(model.ECo()));
        sync();
        return last(model.ECo());
    }
    // A word in its own collocation unless inCollocation is set.
    int32_t word(double st, double ed, bool inCollocation = false) {
        if (!inCollocation) collocation();
        Element w;
        w.St = st, w.Ed = ed;
        w.CoNo() = last(model.ECo());
        w.PhNo() = model.ECo().back().PhNo();
        w.ClNo() = model.ECo().back().ClNo();
        w.SnNo() = model.ECo().back().SnNo();
        model.EWd().push_back(w);
        attach(model.ECo().back().WdL(), model.ECo().back().WdH(), last(model.EWd()));
        sync();
        spanParents(last(model.EWd()));
        return last(model.EWd());
    }
    // A word of whole frames: frames a .. b of the recording.
    int32_t wordFrames(int64_t a, int64_t b, bool inCollocation = false) {
        return word(frameTime(a, rate_), frameTime(b, rate_), inCollocation);
    }

    // A recording of n frames made by gen(frame, channel).
    template <class Gen> void makeSource(int64_t frames, Gen gen) {
        source.assign(static_cast<size_t>(frames) * 2, 0);
        for (int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                source[2 * i + c] = gen(i, c);
        model.setSource(model.getDataFormat, reinterpret_cast<const char*>(source.data()),
                        source.size() * 2);
    }
    void setFrames(int64_t a, int64_t b, int16_t left, int16_t right) {
        for (int64_t i = a; i < b; ++i)
            source[2 * i] = left, source[2 * i + 1] = right;
    }
    template <class Gen> void makeAnnounce(int64_t frames, Gen gen) {
        announce.assign(static_cast<size_t>(frames) * 2, 0);
        for (int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                announce[2 * i + c] = gen(i, c);
        model.setAnnounce(reinterpret_cast<const char*>(announce.data()), announce.size() * 2);
    }
    int32_t announceSpan(double st, double ed) {
        model.Anc.push_back({st, ed});
        sync();
        return last(model.Anc);
    }

private:
    template <class V> static int32_t last(const V& v) {
        return static_cast<int32_t>(v.size()) - 1;
    }
    static void attach(int32_t& lo, int32_t& hi, int32_t i) {
        if (hi < lo) lo = i;
        hi = i;
    }
    // Element spans follow their words, as the derived tree has them.
    void spanParents(int32_t w) {
        const Element& wd = model.EWd()[w];
        auto grow = [&](auto& e) {
            const bool first = e.Ed < e.St; // still the empty span of a new element
            if (first || wd.St < e.St) e.St = wd.St;
            if (first || wd.Ed > e.Ed) e.Ed = wd.Ed;
        };
        grow(model.ECo()[wd.CoNo()]);
        grow(model.EPh()[wd.PhNo()]);
        grow(model.ECl()[wd.ClNo()]);
        grow(model.ESn()[wd.SnNo()]);
    }
    void sync() { model.AncCt = static_cast<int32_t>(model.Anc.size()); }
    uint32_t rate_;
};

// Deterministic noise for recordings: a small linear congruential generator.
inline int16_t noiseSample(int64_t frame, int channel, int amplitude = 12000) {
    uint32_t x = static_cast<uint32_t>(frame * 2 + channel) * 2654435761u + 12345u;
    x ^= x >> 13;
    x *= 1274126177u;
    x ^= x >> 16;
    return static_cast<int16_t>(static_cast<int32_t>(x % (2 * amplitude + 1)) - amplitude);
}

} // namespace svk::test
