// Lesson fixtures for tests (see LessonFixtures.h).
#include "LessonFixtures.h"

#include <random>

namespace svk::test {

tWAVEFORMATEX smallFormat() {
    return pcm16Format(8000, 2);
}

// Frame count is truncated, so 0.3 s at 8000 Hz gives 2400 frames, and the buffer is frames times
// nBlockAlign bytes; the loop fills it two bytes at a time whatever the channel count.
std::vector<char> rampSamples(const tWAVEFORMATEX& format, double seconds) {
    const size_t frames = static_cast<size_t>(seconds * format.nSamplesPerSec);
    std::vector<char> out(frames * format.nBlockAlign);
    for (size_t i = 0; i < out.size() / 2; ++i) {
        // The cast keeps only the low 16 bits, so the ramp wraps: slot 4682 gives 32774, stored as
        // -32762.
        const auto v = static_cast<int16_t>(i * 7);
        // Low byte first, then high byte: little-endian 16-bit samples.
        out[2 * i] = static_cast<char>(v & 0xFF);
        out[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    return out;
}

TLesson lessonOf(int32_t tp, int32_t no, bool lsEx, bool elEx) {
    TLesson l;
    l.tp = tp;
    l.no = no;
    l.tm = 1;
    l.ov = 50.0;
    l.lsEx = lsEx;
    l.elEx = elEx;
    l.Qov = true;
    l.Anm = true;
    l.cmE = "lesson " + std::to_string(no);
    return l;
}

// st is the index of the first lesson in LsnClst and ed1 one past the last, so st must be read
// before the insert: a first cluster of two gets 0..2, and a following cluster of three gets 2..5.
void addCluster(TDorBase& m, const std::string& title, const std::vector<TLesson>& lessons) {
    TLessonClstInfo c;
    c.st = static_cast<int32_t>(m.LsnClst.size());
    c.ed1 = c.st + static_cast<int32_t>(lessons.size());
    c.Title = title;
    m.LsnClstInfoX.push_back(c);
    m.LsnClst.insert(m.LsnClst.end(), lessons.begin(), lessons.end());
}

// Each level's L/H pair is an inclusive range of indexes into the next level, so every table's
// highest H plus one must equal the size of the vector it points into.
TDorBase smallModel() {
    TDorBase m;
    m.DorTitle = "Small lesson";
    m.ECh().resize(1);
    m.ECh()[0].PrL() = 0, m.ECh()[0].PrH() = 0, m.ECh()[0].Ant = "Chapter";
    m.EPr().resize(1);
    m.EPr()[0].SnL() = 0, m.EPr()[0].SnH() = 1;
    m.ESn().resize(2);
    m.ESn()[0].ClL() = 0, m.ESn()[0].ClH() = 1, m.ESn()[0].AngMx = 90, m.ESn()[0].ClOvEd = 30;
    m.ESn()[0].PhOvEd = 100, m.ESn()[0].Eng = "I know that you can do it.";
    m.ESn()[0].Jpn = "\x82\xa0\x82\xa2"; // "あい" in code page 932
    m.ESn()[1].ClL() = 2, m.ESn()[1].ClH() = 2, m.ESn()[1].Eng = "Yes.";
    m.ECl().resize(3);
    const int32_t clPh[3][2] = {{0, 1}, {2, 2}, {3, 3}};
    for (int i = 0; i < 3; ++i)
        m.ECl()[i].PhL() = clPh[i][0], m.ECl()[i].PhH() = clPh[i][1];
    m.EPh().resize(4);
    const int32_t phCo[4][2] = {{0, 1}, {2, 2}, {3, 3}, {4, 4}};
    for (int i = 0; i < 4; ++i)
        m.EPh()[i].CoL() = phCo[i][0], m.EPh()[i].CoH() = phCo[i][1];
    m.ECo().resize(5);
    // The last range ends at word 7, matching the eight words resized below.
    const int32_t coWd[5][2] = {{0, 1}, {2, 2}, {3, 3}, {4, 5}, {6, 7}};
    for (int i = 0; i < 5; ++i)
        m.ECo()[i].WdL() = coWd[i][0], m.ECo()[i].WdH() = coWd[i][1];
    m.EWd().resize(8);
    for (int i = 0; i < 8; ++i) {
        m.EWd()[i].St = 0.5 * i;
        m.EWd()[i].Ed = 0.5 * i + 0.4;
        m.EWd()[i].Eng = std::string("w").append(std::to_string(i));
    }
    addCluster(m, "first", {lessonOf(kTypeSentence, 0, true, true), lessonOf(kTypeWord, 3)});
    return m;
}

std::vector<char> lessonBytes(const TDorBase& m, const FileParts& parts) {
    const tWAVEFORMATEX fmt = smallFormat();
    const std::vector<char> rec = rampSamples(fmt, parts.recordingSeconds);
    const std::vector<char> anc = rampSamples(fmt, parts.announcementSeconds);
    // The announcement lives on this stack frame and is only pointed to, and c.model points at the
    // caller's model; both must outlive buildLessonFile, which holds because it runs before
    // return.
    AnnouncementAudio a{fmt, anc, {{0.0, 0.5}, {0.5, 1.0}}};
    LessonFileContent c;
    c.model = &m;
    c.format = fmt;
    c.samples = rec;
    c.withLessons = parts.lessons;
    c.announcement = parts.announcement ? &a : nullptr;
    return buildLessonFile(c);
}

// The model it fills is local and dropped on return, and the format passed is all zeros; only the
// returned result reaches the caller.
ReadLessonResult readBytes(const std::vector<char>& bytes) {
    LessonFile f = LessonFile::fromMemory(bytes.data(), bytes.size());
    TDorBase fresh;
    return readLessonFile(f, fresh, tWAVEFORMATEX{});
}

TDorBase randomModel(uint32_t seed) {
    // The same seed gives the same model with the same standard library, since the engine is fixed
    // but the distribution's output is left to the implementation.
    std::mt19937 rng(seed);
    // upTo(n) is inclusive: 0..n.
    auto upTo = [&rng](int n) { return std::uniform_int_distribution<int>(0, n)(rng); };
    auto text = [&]() {
        std::string s(upTo(6), 'a');
        for (char& c : s)
            c = static_cast<char>('a' + upTo(25));
        if (upTo(3) == 0) s += "\x93\xfa\x96\x7b"; // "日本"
        return s;
    };
    TDorBase m;
    m.DorTitle = text();
    // Ranges from 0.25 to 1.5 in steps of 0.125.
    m.DorSigEx = 0.25 + upTo(10) / 8.0;
    // Builds each level top-down: every element gets 0..3 children (at least
    // one for most), numbered in order.
    auto split = [&](int parents, auto setRange) {
        int next = 0;
        for (int p = 0; p < parents; ++p) {
            // One time in four the count is 0..3, otherwise 1..3; zero kids gives H = L - 1, an
            // empty range such as 4..3, and next is not advanced.
            const int kids = upTo(3) == 0 ? upTo(3) : 1 + upTo(2);
            setRange(p, next, next + kids - 1);
            next += kids;
        }
        // The total is the number of children, which sizes the next level.
        return next;
    };
    m.ECh().resize(1 + upTo(2));
    const int prs = split(int(m.ECh().size()), [&](int p, int l, int h) {
        m.ECh()[p].PrL() = l, m.ECh()[p].PrH() = h, m.ECh()[p].Ant = text();
    });
    m.EPr().resize(prs);
    const int sns = split(prs, [&](int p, int l, int h) {
        m.EPr()[p].SnL() = l, m.EPr()[p].SnH() = h, m.EPr()[p].Ant = text();
    });
    m.ESn().resize(sns);
    const int cls = split(sns, [&](int p, int l, int h) {
        Element& s = m.ESn()[p];
        s.ClL() = l, s.ClH() = h, s.AngMx = upTo(90), s.ClOvEd = upTo(100), s.PhOvEd = upTo(100);
        s.Ant = text(), s.Eng = text(), s.Jpn = text(), s.EngOpt = text(), s.JpnOpt = text();
    });
    m.ECl().resize(cls);
    const int phs = split(cls, [&](int p, int l, int h) {
        m.ECl()[p].PhL() = l, m.ECl()[p].PhH() = h, m.ECl()[p].Eng = text(),
        m.ECl()[p].JpnOpt = text();
    });
    m.EPh().resize(phs);
    const int cos = split(phs, [&](int p, int l, int h) {
        m.EPh()[p].CoL() = l, m.EPh()[p].CoH() = h, m.EPh()[p].Jpn = text();
    });
    m.ECo().resize(cos);
    const int wds = split(cos, [&](int p, int l, int h) {
        m.ECo()[p].WdL() = l, m.ECo()[p].WdH() = h, m.ECo()[p].Ant = text();
    });
    m.EWd().resize(wds);
    // Word times only move forward: each starts 0 to 0.1 s after the previous end and lasts 0.05
    // to 0.35 s, so words never overlap.
    double t = 0.0;
    for (auto& w : m.EWd()) {
        w.St = t + upTo(100) / 1000.0;
        w.Ed = w.St + 0.05 + upTo(300) / 1000.0;
        t = w.Ed;
        w.Eng = text();
        w.EngOpt = text();
    }
    // Zero to two clusters, each of one to six lessons.
    const int clusters = upTo(3);
    for (int c = 0; c < clusters; ++c) {
        std::vector<TLesson> ls;
        const int n = 1 + upTo(5);
        for (int i = 0; i < n; ++i) {
            TLesson l = lessonOf(2 + upTo(4), upTo(3), upTo(2) == 0, upTo(2) == 0);
            l.Qyn = upTo(4) == 0;
            l.YnYgo = upTo(5) - 2;
            l.YnNbk = upTo(5) - 2;
            l.YnYstr = text();
            l.lsCmJ = text();
            // upTo(1) yields 0 or 1.
            l.Qcl = upTo(1), l.Acl = upTo(1), l.Arp = upTo(1), l.Qjp = upTo(1);
            l.ps = upTo(20) / 10.0;
            l.lsPs = upTo(20) / 10.0;
            l.lsNo = upTo(3) - 1;
            ls.push_back(l);
        }
        addCluster(m, text(), ls);
    }
    return m;
}

} // namespace svk::test
