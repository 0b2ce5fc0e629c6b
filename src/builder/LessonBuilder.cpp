// Assembly of a lesson from a script and its speech. Each word's audio is the
// stretch between the synthesizer's own boundaries of that word; it is copied
// into the recording with silence on both sides, so a word's span holds that
// word alone and the mixer, which joins words with their pauses removed,
// plays the sentence as it was spoken.
#include "builder/LessonBuilder.h"

#include "model/Cp932.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>

namespace svk::build {

namespace {

std::string cp(const ScriptText& t) {
    try {
        return svk::utf8ToCp932(t.utf8);
    } catch (const svk::EncodingError& e) {
        throw ScriptError(t.line, std::string("code page 932 cannot hold this text: ") + e.what());
    }
}

std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Index of the quietest point within [lo, hi] of the samples (in practice the
// zero crossing nearest to b), so a cut never lands on a loud sample.
long quietestNear(const std::vector<int16_t>& x, long b, long lo, long hi) {
    const long half = 1;
    lo = std::max(lo, 0L);
    hi = std::min(hi, static_cast<long>(x.size()));
    if (lo >= hi) return std::clamp(b, 0L, static_cast<long>(x.size()));
    long best = std::clamp(b, lo, hi);
    double bestE = -1;
    for (long p = lo; p <= hi; ++p) {
        double e = 0;
        for (long k = std::max(0L, p - half); k < std::min(static_cast<long>(x.size()), p + half);
             ++k)
            e += std::abs(static_cast<double>(x[k]));
        // Prefer the boundary itself on ties.
        e += std::abs(static_cast<double>(p - b)) * 1e-3;
        if (bestE < 0 || e < bestE) {
            bestE = e;
            best = p;
        }
    }
    return best;
}

class Recorder {
public:
    explicit Recorder(int rate) : rate_(rate) {}
    void silence(double seconds) { frames_.resize(frames_.size() + frames(seconds), 0); }
    // Appends x[a, b) with ramps at both ends; returns its start and end in seconds.
    std::pair<double, double> piece(const std::vector<int16_t>& x, long a, long b, double fade) {
        const long n = b - a;
        const long ramp = std::min<long>(frames(fade), n / 2);
        const size_t start = frames_.size();
        for (long i = 0; i < n; ++i) {
            double g = 1.0;
            if (i < ramp)
                g = static_cast<double>(i) / ramp;
            else if (n - 1 - i < ramp)
                g = static_cast<double>(n - 1 - i) / ramp;
            frames_.push_back(static_cast<int16_t>(std::lround(x[a + i] * g)));
        }
        return {static_cast<double>(start) / rate_, static_cast<double>(frames_.size()) / rate_};
    }
    // 16-bit stereo little-endian, the mono signal on both channels.
    std::vector<char> stereoBytes() const {
        std::vector<char> out(frames_.size() * 4);
        for (size_t i = 0; i < frames_.size(); ++i) {
            auto v = static_cast<uint16_t>(frames_[i]);
            char lo = static_cast<char>(v & 0xFF), hi = static_cast<char>(v >> 8);
            out[4 * i] = lo;
            out[4 * i + 1] = hi;
            out[4 * i + 2] = lo;
            out[4 * i + 3] = hi;
        }
        return out;
    }
    size_t frames(double seconds) const {
        return static_cast<size_t>(std::lround(seconds * rate_));
    }

private:
    int rate_;
    std::vector<int16_t> frames_;
};

// The sample ranges of a sentence's words, from the synthesizer's times,
// with each cut moved to the quietest sample within a millisecond: the cut
// stays on the synthesizer's boundary, never inside a neighbouring sound.
std::vector<std::pair<long, long>> wordCuts(const ScriptSentence& sn, const SpokenText& speech,
                                            int rate, const Spacing& sp) {
    if (speech.tokens.size() != sn.words.size())
        throw ScriptError(sn.line, "the synthesizer read " + std::to_string(speech.tokens.size()) +
                                       " words where the sentence has " +
                                       std::to_string(sn.words.size()));
    const long n = static_cast<long>(speech.samples.size());
    const long win = std::lround(sp.searchWindow * rate);
    std::vector<std::pair<long, long>> cuts;
    for (size_t i = 0; i < sn.words.size(); ++i) {
        const auto& t = speech.tokens[i];
        if (lower(bareWord(t.name)) != lower(bareWord(sn.spokenWords[i])))
            throw ScriptError(sn.line, "the synthesizer read \"" + t.name +
                                           "\" where the sentence has \"" + sn.spokenWords[i] +
                                           "\"");
        if (t.start < 0 || !(t.end > t.start))
            throw ScriptError(sn.line,
                              "the synthesizer did not speak \"" + sn.spokenWords[i] + "\"");
        long a = std::clamp(std::lround(t.start * rate), 0L, n);
        long b = std::clamp(std::lround(t.end * rate), 0L, n);
        cuts.push_back({a, b});
    }
    // Move every boundary to the quietest point near it, keeping the order and
    // keeping a boundary shared by two touching words shared.
    for (size_t i = 0; i < cuts.size(); ++i) {
        long prevEnd = i ? cuts[i - 1].second : 0;
        long lo = std::max(cuts[i].first - win, prevEnd);
        long hi = std::min(cuts[i].first + win, cuts[i].second - 1);
        long c = quietestNear(speech.samples, cuts[i].first, lo, hi);
        if (i && cuts[i - 1].second == cuts[i].first) {
            long lo2 = std::max(lo, cuts[i - 1].first + 1);
            c = quietestNear(speech.samples, cuts[i].first, lo2, hi);
            cuts[i - 1].second = c;
        }
        cuts[i].first = c;
        long nextStart = i + 1 < cuts.size() ? cuts[i + 1].first : n;
        if (!(i + 1 < cuts.size() && cuts[i + 1].first == cuts[i].second)) {
            long lo3 = std::max(cuts[i].second - win, cuts[i].first + 1);
            long hi3 = std::min(cuts[i].second + win, nextStart);
            cuts[i].second = quietestNear(speech.samples, cuts[i].second, lo3, hi3);
        }
    }
    for (const auto& c : cuts)
        if (c.second <= c.first) throw ScriptError(sn.line, "a word of the sentence has no sound");
    return cuts;
}

} // namespace

void checkTexts(const LessonScript& script) {
    (void)cp(script.title);
    for (const auto& c : script.chapters)
        (void)cp(c.heading);
    for (const auto& p : script.paragraphs)
        (void)cp(p.heading);
    for (const auto& sn : script.sentences) {
        (void)cp(sn.eng);
        (void)cp(sn.jpn);
        for (const auto* table : {&sn.clauses, &sn.phrases, &sn.collocations, &sn.words})
            for (const auto& e : *table) {
                (void)cp(e.eng);
                (void)cp(e.jpn);
            }
    }
    for (const auto& c : script.clusters) {
        (void)cp(c.title);
        for (const auto& l : c.lessons)
            for (const auto* t : {&l.YnYstr, &l.YnNstr, &l.cmE, &l.cmJ, &l.lsCmE, &l.lsCmJ})
                (void)cp(*t);
    }
    (void)explanationText(script);
}

std::string explanationText(const LessonScript& script) {
    std::string out = "[ok]1\r\n";
    for (const auto& sn : script.sentences) {
        std::string body;
        int line = sn.line;
        for (size_t i = 0; i < sn.comment.size(); ++i) {
            line = sn.comment[i].line;
            const std::string& text = sn.comment[i].utf8;
            // A backslash right before "n" would read back as a line break.
            for (size_t k = 0; k + 1 < text.size(); ++k)
                if (text[k] == '\\' && text[k + 1] == 'n')
                    throw ScriptError(line, "a comment cannot hold a backslash right before \"n\"");
            // Escape the characters before converting: in code page 932 the
            // second byte of a character such as 表 is 0x5C and no backslash.
            std::string escaped;
            for (char c : text) {
                escaped += c;
                if (c == '\\') escaped += '\\';
            }
            body += (i ? "\\n" : "") + cp({escaped, line});
        }
        if (body.empty())
            body.push_back(' '); // a shorter line would be skipped and shift the comments
        out += "[cm]" + body + "\r\n";
    }
    return out;
}

namespace {

// Fills the lesson from the script; wordTimes(s, w) gives the start and end
// of word w of sentence s on the recording's time line.
BuiltLesson assemble(const LessonScript& script, const std::vector<SpokenText>& announcements,
                     int rate, const Spacing& sp,
                     const std::function<std::pair<double, double>(size_t, size_t)>& wordTimes) {
    BuiltLesson out;
    TDorBase& m = out.model;
    m.DorTitle = cp(script.title);
    m.DorSigEx = script.gain;
    m.DorTrpz = script.fade;
    m.DorIntv = script.interval;
    m.DorAncEx = script.guideGain;

    out.format.wFormatTag = 1;
    out.format.nChannels = 2;
    out.format.nSamplesPerSec = static_cast<uint32_t>(rate);
    out.format.nBlockAlign = 4;
    out.format.nAvgBytesPerSec = static_cast<uint32_t>(rate) * 4;
    out.format.wBitsPerSample = 16;
    out.format.cbSize = 0;

    // An element of the level `type` whose stored range is first..last of the
    // level below, counted from `base`, the size of that level's table before
    // the sentence.
    auto add = [&m](int32_t type, int base, int first, int last) -> Element& {
        Element e;
        e.lo[type - 1] = base + first;
        e.hi[type - 1] = base + last;
        return m.elements(type).emplace_back(std::move(e));
    };
    auto texts = [](Element& e, const ScriptText& eng, const ScriptText& jpn) {
        e.Eng = cp(eng);
        e.Jpn = cp(jpn);
    };
    for (const auto& ch : script.chapters)
        add(kTypeChapter, 0, ch.firstParagraph, ch.lastParagraph).Ant = cp(ch.heading);
    for (const auto& pr : script.paragraphs)
        add(kTypeParagraph, 0, pr.firstSentence, pr.lastSentence).Ant = cp(pr.heading);

    for (size_t s = 0; s < script.sentences.size(); ++s) {
        const ScriptSentence& sn = script.sentences[s];
        const int cl0 = m.EClCt();
        Element& e = add(kTypeSentence, cl0, 0, static_cast<int>(sn.clauses.size()) - 1);
        texts(e, sn.eng, sn.jpn);
        e.AngMx = sn.angle;
        e.ClOvEd = sn.clauseOverlap;
        e.PhOvEd = sn.phraseOverlap;
        const std::pair<int32_t, const std::vector<ScriptElement>*> levels[] = {
            {kTypeClause, &sn.clauses},
            {kTypePhrase, &sn.phrases},
            {kTypeCollocation, &sn.collocations}};
        for (const auto& [type, parts] : levels) {
            const int base = m.count(type - 1);
            for (const auto& c : *parts)
                texts(add(type, base, c.first, c.last), c.eng, c.jpn);
        }
        for (size_t w = 0; w < sn.words.size(); ++w) {
            Element& x = m.EWd().emplace_back();
            std::tie(x.St, x.Ed) = wordTimes(s, w);
            texts(x, sn.words[w].eng, sn.words[w].jpn);
        }
    }
    Recorder anc(rate);
    anc.silence(sp.betweenSentences / 2);
    for (size_t a = 0; a < script.announcements.size(); ++a) {
        const SpokenText& sp2 = announcements.at(a);
        long first = -1, last = -1;
        for (const auto& t : sp2.tokens) {
            if (t.start < 0) continue;
            long s0 = std::lround(t.start * rate), s1 = std::lround(t.end * rate);
            if (first < 0) first = s0;
            last = std::max(last, s1);
        }
        first = std::clamp(first, 0L, static_cast<long>(sp2.samples.size()));
        last = std::clamp(last, 0L, static_cast<long>(sp2.samples.size()));
        if (last <= first)
            throw ScriptError(script.announcements[a].spoken.line,
                              "the synthesizer spoke nothing here");
        if (a) anc.silence(sp.betweenSentences);
        auto [st, ed] = anc.piece(sp2.samples, first, last, sp.fade);
        m.Anc.push_back({st, ed});
    }
    anc.silence(sp.betweenSentences / 2);
    out.announcements = anc.stereoBytes();

    appendClusters(m, script.clusters);

    m.AncCt = static_cast<int32_t>(m.Anc.size());

    out.explanation = explanationText(script);
    return out;
}

} // namespace

void appendClusters(TDorBase& m, const std::vector<ScriptCluster>& clusters) {
    for (const auto& c : clusters) {
        TLessonClstInfo info;
        info.st = static_cast<int32_t>(m.LsnClst.size());
        for (const auto& l : c.lessons) {
            TLesson x;
            x.tp = l.tp;
            x.no = l.no;
            x.tm = l.tm;
            x.fg = l.fg;
            x.ov = l.ov;
            x.ps = l.ps;
            x.Qov = l.Qov, x.Qnm = l.Qnm, x.Qen = l.Qen, x.Qjp = l.Qjp, x.Qcl = l.Qcl,
            x.Qrp = l.Qrp;
            x.Aov = l.Aov, x.Anm = l.Anm, x.Aen = l.Aen, x.Ajp = l.Ajp, x.Acl = l.Acl,
            x.Arp = l.Arp;
            x.lsEx = l.lsEx;
            x.lsNo = l.lsNo;
            x.lsPs = l.lsPs;
            x.elEx = l.elEx;
            x.Qyn = l.Qyn;
            x.YnYgo = l.YnYgo;
            x.YnNbk = l.YnNbk;
            x.YnYstr = cp(l.YnYstr);
            x.YnNstr = cp(l.YnNstr);
            x.cmE = cp(l.cmE);
            x.cmJ = cp(l.cmJ);
            x.lsCmE = cp(l.lsCmE);
            x.lsCmJ = cp(l.lsCmJ);
            m.LsnClst.push_back(std::move(x));
        }
        info.ed1 = static_cast<int32_t>(m.LsnClst.size());
        info.Title = cp(c.title);
        m.LsnClstInfoX.push_back(std::move(info));
    }
    m.LsnClstCt = static_cast<int32_t>(m.LsnClstInfoX.size());
}

BuiltLesson assembleLesson(const LessonScript& script, const std::vector<SpokenText>& sentences,
                           const std::vector<SpokenText>& announcements, int rate,
                           const Spacing& sp) {
    // Every sentence's cuts first, so a fault names its line before any audio is laid.
    std::vector<std::vector<std::pair<long, long>>> cuts;
    for (size_t s = 0; s < script.sentences.size(); ++s)
        cuts.push_back(wordCuts(script.sentences[s], sentences.at(s), rate, sp));
    Recorder rec(rate);
    rec.silence(sp.lead);
    BuiltLesson out = assemble(script, announcements, rate, sp, [&](size_t s, size_t w) {
        if (w == 0 && s) rec.silence(sp.betweenSentences);
        if (w) rec.silence(sp.betweenWords);
        return rec.piece(sentences[s].samples, cuts[s][w].first, cuts[s][w].second, sp.fade);
    });
    rec.silence(sp.betweenSentences);
    out.recording = rec.stereoBytes();
    return out;
}

BuiltLesson assembleTimedLesson(const LessonScript& script,
                                const std::vector<std::vector<std::pair<double, double>>>& wordTimes,
                                const std::vector<SpokenText>& announcements, int sampleRate) {
    for (size_t s = 0; s < script.sentences.size(); ++s)
        if (wordTimes.at(s).size() != script.sentences[s].words.size())
            throw ScriptError(script.sentences[s].line, "the sentence's words have no times");
    return assemble(script, announcements, sampleRate, Spacing{},
                    [&](size_t s, size_t w) { return wordTimes[s][w]; });
}

BuiltLesson buildLessonFromScript(std::string_view scriptText, int sampleRate) {
    LessonScript script = parseLessonScript(scriptText);
    // Check every text's encoding before the slow synthesis.
    checkTexts(script);
    std::vector<std::string> texts;
    for (const auto& s : script.sentences)
        texts.push_back(s.spoken);
    for (const auto& a : script.announcements)
        texts.push_back(a.spoken.utf8);
    auto speech = synthesize(texts, sampleRate);
    std::vector<SpokenText> annSpeech(speech.begin() + static_cast<long>(script.sentences.size()),
                                      speech.end());
    speech.resize(script.sentences.size());
    return assembleLesson(script, speech, annSpeech, sampleRate);
}

} // namespace svk::build
