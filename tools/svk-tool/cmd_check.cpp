// svk-tool check FILE: reads a lesson file as the player would and says in
// words what is wrong with it (block, record, field), or that it is fine.
// Beyond what refuses a load, it points out things that load but will not
// play as meant (lessons naming elements that do not exist ...).
#include "commands.h"

#include "model/ElementCount.h"

#include "ElementArgs.h"
#include "audio/LessonLoad.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> findProblems(const svk::ReadLessonResult& r) {
    std::vector<std::string> out;
    const TDorBase& m = r.model;
    const tWAVEFORMATEX& f = r.format;
    if (!r.hasRecording) out.push_back("block A (recording): no \"data\" chunk, no samples");
    if (f.wFormatTag != 1 || f.nChannels != 2 || f.wBitsPerSample != 16)
        out.push_back("block A (recording): the format is not 16-bit stereo PCM (tag " +
                      std::to_string(f.wFormatTag) + ", " + std::to_string(f.nChannels) +
                      " channels, " + std::to_string(f.wBitsPerSample) + " bits)");
    const double seconds =
        f.nAvgBytesPerSec ? static_cast<double>(r.recording.size()) / f.nAvgBytesPerSec : 0.0;
    size_t outside = 0, first = 0;
    for (size_t i = 0; i < m.EWd.size(); ++i) {
        const TEWord& w = m.EWd[i];
        if (!std::isfinite(w.St) || !std::isfinite(w.Ed) || w.St < 0 || w.Ed < w.St ||
            w.Ed > seconds + 1e-9)
            if (outside++ == 0) first = i;
    }
    if (outside > 0) {
        char b[200];
        std::snprintf(b, sizeof b,
                      "block B (structure), St..Ed of %zu words: not a span within the %.3f s "
                      "recording (first: word %zu, %g..%g s)",
                      outside, seconds, first, m.EWd[first].St, m.EWd[first].Ed);
        out.push_back(b);
    }
    int32_t expect = 0;
    for (size_t i = 0; i < m.LsnClstInfoX.size(); ++i) {
        const auto& c = m.LsnClstInfoX[i];
        if (c.st != expect)
            out.push_back("block C (lessons), cluster " + std::to_string(i) +
                          ", st: " + std::to_string(c.st) +
                          " does not follow the previous cluster (" + std::to_string(expect) + ")");
        if (c.ed1 == c.st)
            out.push_back("block C (lessons), cluster " + std::to_string(i) + ": no lessons");
        expect = c.ed1;
    }
    for (size_t i = 0; i < m.LsnClst.size(); ++i) {
        const TLesson& l = m.LsnClst[i];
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
    if (r.hasAnnouncement && r.announce.empty())
        out.push_back("block D (announcements): the audio is missing or its format differs from "
                      "the recording's; announcements play as silence");
    return out;
}

} // namespace

int cmdCheck(int argc, char** argv) {
    if (argc != 1 || argv[0][0] == '-') {
        std::fprintf(stderr, "usage: svk-tool check FILE\n");
        return 2;
    }
    const std::string path = argv[0];
    try {
        svk::LessonFile file = svk::LessonFile::open(path);
        TDorEdit fresh;
        const svk::ReadLessonResult r = svk::readLessonFile(file, fresh, tWAVEFORMATEX{});
        const auto problems = findProblems(r);
        if (problems.empty()) {
            std::printf("%s: fine: %d words, %zu lessons in %d clusters, %d announcement spans\n",
                        path.c_str(), r.model.EWdCt, r.model.LsnClst.size(), r.model.LsnClstCt,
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
