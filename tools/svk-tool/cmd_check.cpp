// svk-tool check FILE: reads a lesson file as the player would and says in
// words what is wrong with it (block, record, field), or that it is fine.
// Beyond what refuses a load, it points out things that load but will not
// play as meant (lessons naming elements that do not exist ...).
#include "commands.h"

#include "model/ElementCount.h"

#include "CommandLine.h"
#include "audio/LessonLoad.h"
#include "model/SoundLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Formats with printf's %g, so whole values print without a fraction and large or tiny ones switch
// to an exponent: 75 gives "75", 0.25 gives "0.25" and 1234567 gives "1.23457e+06".
std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// A value in [lo, hi] (not a number is outside every range).
bool within(double v, double lo, double hi) {
    // Infinity passes only when hi itself is infinite, so an infinite gain or pause is reported
    // like any other out-of-range value.
    return v >= lo && v <= hi;
}

// Values the player refuses or plays as silence: the format, the mixer's
// parameters, the sentences' overlap shares, and per lesson the repeat count,
// overlap, pauses, guide number and the length of what it would play.
void findRefusedValues(const svk::ReadLessonResult& r, std::vector<std::string>& out) {
    using namespace svk::limits;
    const TDorBase& m = r.model;
    std::string why;
    // playableFormat leaves its reason in `why`, which becomes the message as it stands.
    if (!playableFormat(r.format, why)) out.push_back("block A (recording): " + why);
    // Each mixer parameter must lie in 0 to its own limit; a failure names the parameter, its
    // value and the limit.
    const struct {
        const char* name;
        double value, hi;
    } params[] = {{"gain of the recording", m.DorSigEx, kMaxGain},
                  {"gain of the announcements", m.DorAncEx, kMaxGain},
                  {"edge fade", m.DorTrpz, kMaxFadeSeconds},
                  {"interval between repeats", m.DorIntv, kMaxPauseSeconds}};
    for (const auto& p : params)
        if (!within(p.value, 0, p.hi))
            out.push_back(std::string("block B (structure), ") + p.name + ": " + num(p.value) +
                          " is outside 0 to " + num(p.hi));
    // Sentences are counted instead of listed one by one, so a file with many bad shares adds a
    // single message.
    size_t badShares = 0, firstBad = 0;
    for (size_t i = 0; i < m.ESn().size(); ++i) {
        const Element& sn = m.ESn()[i];
        // AngMx is only required to be finite, while both overlap shares must be percentages from
        // 0 to 100.
        const bool ok = std::isfinite(sn.AngMx) && within(sn.ClOvEd, 0, 100) &&
                        within(sn.PhOvEd, 0, 100);
        // The post-increment is zero only on the first failure, so firstBad keeps the earliest
        // index: if sentences 3 and 7 fail, badShares is 2 and firstBad is 3.
        if (!ok && badShares++ == 0) firstBad = i;
    }
    if (badShares > 0)
        out.push_back("block B (structure), overlap shares of " + std::to_string(badShares) +
                      " sentences: not numbers from 0 to 100, so their overlapped sound "
                      "is silent or refused (first: sentence " +
                      std::to_string(firstBad) + ")");

    // The lengths, measured by the mixer itself against the recording.
    TDorBase probe = m;
    // The source is set on a copy because r is const; an empty recording is passed as a null
    // pointer with size 0.
    probe.setSource(r.format, r.recording.empty() ? nullptr : r.recording.data(),
                    r.recording.size());
    const uint64_t cap = soundByteCap(r.format);
    // The interval between repeats is converted to bytes so it can be added to the mixer's byte
    // counts: 0.5 s at 176400 bytes per second is 88200 bytes. An interval out of range counts as
    // 0, having been reported above.
    const double interval =
        within(m.DorIntv, 0, kMaxPauseSeconds) ? m.DorIntv * r.format.nAvgBytesPerSec : 0;
    // Stops looking at further lessons once more than 40 messages exist; one lesson can still add
    // several before the check runs again.
    for (size_t i = 0; i < m.LsnClst.size() && out.size() <= 40; ++i) {
        const TLesson& l = m.LsnClst[i];
        const std::string at = "block C (lessons), lesson " + std::to_string(i) + ", ";
        if (l.tm < 1 || l.tm > kMaxRepeatCount)
            out.push_back(at + "tm: " + std::to_string(l.tm) + " repeats is outside 1 to " +
                          std::to_string(kMaxRepeatCount) + (l.tm < 1 ? " (plays nothing)" : ""));
        if (!within(l.ov, 0, 100))
            out.push_back(at + "ov: " + num(l.ov) + " is outside 0 to 100 percent");
        if (!within(l.ps, 0, kMaxPauseSeconds))
            out.push_back(at + "ps: a pause of " + num(l.ps) + " s is outside 0 to " +
                          num(kMaxPauseSeconds) + " s");
        if (!within(l.lsPs, 0, kMaxPauseSeconds))
            out.push_back(at + "lsPs: a guide pause of " + num(l.lsPs) + " s is outside 0 to " +
                          num(kMaxPauseSeconds) + " s");
        // A lesson without announcements has no guides to name.
        if (l.lsEx && m.AncCt > 0 && (l.lsNo < 0 || l.lsNo >= m.AncCt))
            out.push_back(at + "lsNo: guide announcement " + std::to_string(l.lsNo) +
                          " does not exist (" + std::to_string(m.AncCt) +
                          " announcements); the guide is silent");
        // Announcement lessons and lessons whose element is not in its table are not measured;
        // findProblems already names missing elements, and MixCount needs a real one.
        if (l.tp == kTypeAnnounce || !svk::elementInTable(m, l.tp, l.no)) continue;
        // Measures the element once without and once with overlap; the first refusal or overlong
        // length ends the lesson's checks, so each lesson gets at most one such message.
        for (const bool fg : {false, true}) {
            // An out-of-range overlap is measured as 0; the result is the byte length of one play.
            const uint32_t end = probe.MixCount(l.tp, l.no, fg, within(l.ov, 0, 100) ? l.ov : 0,
                                                0, false);
            if (!probe.MixRefusal.empty()) {
                out.push_back(at + probe.MixRefusal + "; the player refuses it");
                break;
            }
            // Every repeat plays the element and then the interval, with the count held to
            // 1..kMaxRepeatCount: an end of 176400, an interval of 88200 and tm 3 give 793800
            // bytes.
            const double total = (double(end) + interval) * std::clamp(l.tm, 1, kMaxRepeatCount);
            if (total > double(cap)) {
                // The byte total becomes seconds for the message; max(1u, ...) keeps a zero byte
                // rate from dividing by zero.
                out.push_back(at + "element " + std::to_string(l.no) + " played " +
                              std::to_string(l.tm) + " times would sound " +
                              num(total / std::max(1u, r.format.nAvgBytesPerSec)) +
                              " s; a sound may last at most " + num(kMaxSoundSeconds) +
                              " s; the player refuses it");
                break;
            }
        }
    }
}

// Collects every complaint in order: recording and format, word spans, cluster chaining, lesson
// addresses, then the refused values, then the announcement audio.
std::vector<std::string> findProblems(const svk::ReadLessonResult& r) {
    std::vector<std::string> out;
    const TDorBase& m = r.model;
    const tWAVEFORMATEX& f = r.format;
    if (!r.hasRecording) out.push_back("block A (recording): no \"data\" chunk, no samples");
    // Stricter than playableFormat: anything but 16-bit stereo PCM is mentioned even if it would
    // play.
    if (f.wFormatTag != 1 || f.nChannels != 2 || f.wBitsPerSample != 16)
        out.push_back("block A (recording): the format is not 16-bit stereo PCM (tag " +
                      std::to_string(f.wFormatTag) + ", " + std::to_string(f.nChannels) +
                      " channels, " + std::to_string(f.wBitsPerSample) + " bits)");
    // Length of the recording in seconds, 0 when the byte rate is 0: 352800 bytes at 176400 bytes
    // per second is 2 s.
    const double seconds =
        f.nAvgBytesPerSec ? static_cast<double>(r.recording.size()) / f.nAvgBytesPerSec : 0.0;
    size_t outside = 0, first = 0;
    // A word span is bad if either end is not finite, it starts before 0, ends before it starts,
    // or ends after the recording; 1e-9 allows for rounding at the last word.
    for (size_t i = 0; i < m.EWd().size(); ++i) {
        const Element& w = m.EWd()[i];
        if (!std::isfinite(w.St) || !std::isfinite(w.Ed) || w.St < 0 || w.Ed < w.St ||
            w.Ed > seconds + 1e-9)
            if (outside++ == 0) first = i;
    }
    if (outside > 0) {
        char b[200];
        std::snprintf(b, sizeof b,
                      "block B (structure), St..Ed of %zu words: not a span within the %.3f s "
                      "recording (first: word %zu, %g..%g s)",
                      outside, seconds, first, m.EWd()[first].St, m.EWd()[first].Ed);
        out.push_back(b);
    }
    // Clusters must tile the lesson list from 0 with no gaps: [0,5) then [5,9) passes, while a
    // cluster starting at 6 after one ending at 5 is reported.
    int32_t expect = 0;
    for (size_t i = 0; i < m.LsnClstInfoX.size(); ++i) {
        const auto& c = m.LsnClstInfoX[i];
        if (c.st != expect)
            out.push_back("block C (lessons), cluster " + std::to_string(i) +
                          ", st: " + std::to_string(c.st) +
                          " does not follow the previous cluster (" + std::to_string(expect) + ")");
        if (c.ed1 == c.st)
            out.push_back("block C (lessons), cluster " + std::to_string(i) + ": no lessons");
        // The next cluster is checked against this one's end even after a mismatch, so one gap
        // gives one message instead of one per later cluster.
        expect = c.ed1;
    }
    for (size_t i = 0; i < m.LsnClst.size(); ++i) {
        const TLesson& l = m.LsnClst[i];
        // Announcement lessons get -1 here and so are reported as not playable types, as is any
        // type for which elementCount gives a negative count.
        const int32_t n = l.tp == kTypeAnnounce ? -1 : svk::elementCount(m, l.tp);
        if (n < 0)
            out.push_back("block C (lessons), lesson " + std::to_string(i) + ", tp: " +
                          std::to_string(l.tp) + " is not a playable element type (2 to 6)");
        else if (l.no < 0 || l.no >= n)
            out.push_back("block C (lessons), lesson " + std::to_string(i) + ", no: element " +
                          std::to_string(l.no) + " does not exist (" + std::to_string(n) +
                          " of type " + std::to_string(l.tp) + ")");
        if (out.size() > 40) break;
    }
    findRefusedValues(r, out);
    if (r.hasAnnouncement && r.announce.empty())
        out.push_back("block D (announcements): the audio is missing or its format differs from "
                      "the recording's; announcements play as silence");
    return out;
}

} // namespace

// Exit status 2 is for a bad command line, 1 for problems found or a file that does not load, 0
// for a clean file. Only the first operand is read.
int cmdCheck(int argc, char** argv) {
    const char* usage = "usage: svk-tool check FILE\n";
    std::vector<std::string> operands;
    if (!svk::tool::readCommandLine(
            "svk-tool check", usage, argc, argv, {}, [](int, const char*) { return std::string(); },
            operands))
        return 2;
    if (operands.empty()) return svk::tool::usageMistake(usage);
    const std::string path = operands[0];
    try {
        svk::LessonFile file = svk::LessonFile::open(path);
        TDorBase fresh;
        // Read into a freshly made model with an all-default format, so nothing from an earlier
        // load carries over.
        const svk::ReadLessonResult r = svk::readLessonFile(file, fresh, tWAVEFORMATEX{});
        const auto problems = findProblems(r);
        if (problems.empty()) {
            std::printf("%s: fine: %d words, %zu lessons in %d clusters, %d announcement spans\n",
                        path.c_str(), r.model.EWdCt(), r.model.LsnClst.size(), r.model.LsnClstCt,
                        r.model.AncCt);
            return 0;
        }
        std::printf("%s: loads, but:\n", path.c_str());
        for (const auto& p : problems)
            std::printf("  %s\n", p.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::printf("%s: does not load: %s\n", path.c_str(), e.what());
        return 1;
    }
}
