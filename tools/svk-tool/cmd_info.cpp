// svk-tool info FILE [--json]: reads the lesson through the player's own read
// (no sound device needed) and prints the model (as JSON with the model's own
// field names, or a short summary).
#include "commands.h"

#include "CommandLine.h"

#include "audio/LessonLoad.h"
#include "model/Cp932.h"
#include "model/ElementFormat.h"
#include "runner/DrillStateMachine.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes JSON to a stream as it is built: only a small buffer is held, so a
// large lesson's JSON never sits in memory whole.
class Json {
public:
    // The buffer is flushed only once it has reached kFlushAt bytes, and only before the next
    // value is added, so it can hold kFlushAt plus one more value; reserving twice that keeps most
    // appends from reallocating.
    explicit Json(std::FILE* sink) : sink_(sink) { out.reserve(2 * kFlushAt); }
    // Anything still buffered is written here when the writer goes out of scope, including the
    // closing brace and the newline that writeJson appends straight to out.
    ~Json() { flush(); }
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;

    // It is public so that writeJson can append its trailing newline without going through
    // comma().
    std::string out; // not yet written

    // The fwrite result is not checked here; cmdInfo finds a failed write afterwards through the
    // stream's error flag.
    void flush() {
        if (!out.empty()) std::fwrite(out.data(), 1, out.size(), sink_);
        out.clear();
    }

    // The key is copied unescaped, so it must be plain text from the code. Setting pendingValue_
    // makes the next comma() add nothing, so open('{'), kn("a",1), kn("b",2) gives {"a":1,"b":2},
    // with a comma only before the second key.
    void key(const char* k) {
        comma();
        out += '"';
        out += k;
        out += "\":";
        first_ = true; // the value follows without a comma
        pendingValue_ = true;
    }
    void num(long long v) {
        comma();
        out += std::to_string(v);
    }
    void real(double v) {
        comma();
        // JSON has no NaN or infinity, so those values become null.
        if (!std::isfinite(v)) {
            out += "null";
            return;
        }
        char b[32];
        // %.17g gives enough significant digits to read the same double back; 0.1 prints as
        // 0.10000000000000001.
        std::snprintf(b, sizeof b, "%.17g", v);
        out += b;
    }
    void boolean(bool v) {
        comma();
        out += v ? "true" : "false";
    }
    // The CP932 text is converted to UTF-8 first and then escaped byte by byte; bytes of 0x80 and
    // above, which make up multibyte UTF-8 sequences, pass through unchanged.
    void text(const std::string& cp932) {
        comma();
        out += '"';
        for (unsigned char c : svk::cp932ToUtf8(cp932)) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char b[8];
                    std::snprintf(b, sizeof b, "\\u%04x", c);
                    out += b;
                } else {
                    out += static_cast<char>(c);
                }
            }
        }
        out += '"';
    }
    // open() goes through comma() because a container can itself be an array entry or a key's
    // value; first_ then keeps a comma off its first member.
    void open(char c) {
        comma();
        out += c;
        first_ = true;
    }
    // There is no comma and no flush check here; clearing first_ makes the next sibling of this
    // container start with a comma.
    void close(char c) {
        out += c;
        first_ = false;
    }

    // key + value shorthands
    void kn(const char* k, long long v) { key(k), num(v); }
    void kr(const char* k, double v) { key(k), real(v); }
    void kb(const char* k, bool v) { key(k), boolean(v); }
    void kt(const char* k, const std::string& v) { key(k), text(v); }

private:
    static constexpr size_t kFlushAt = 64 * 1024;
    std::FILE* sink_;

    void comma() {
        if (out.size() >= kFlushAt) flush();
        if (pendingValue_) {
            pendingValue_ = false;
            first_ = false;
            return;
        }
        if (!first_) out += ',';
        first_ = false;
    }
    // It is true while the next item would be the first in its container, and it starts true so
    // the outermost value gets no comma.
    bool first_ = true;
    bool pendingValue_ = false;
};

// Writes name as a key and t as an array of objects, with fn writing each entry's members through
// j; an empty table gives "name":[].
template <class Table, class Fn> void array(Json& j, const char* name, const Table& t, Fn fn) {
    j.key(name);
    j.open('[');
    for (const auto& e : t) {
        j.open('{');
        fn(e);
        j.close('}');
    }
    j.close(']');
}

// The short names of the levels, as the lesson file's field names use them.
const char* const kLevelNames[kLevelSlots] = {"", "", "Wd", "Co", "Ph", "Cl", "Sn", "Pr", "Ch"};

// An element of level t under the file's names: its span (chapters and
// paragraphs have none), the enclosing elements from the top down, the
// ranges of the enclosed ones from the top down, a sentence's angles, and
// its texts. The file stores only the overlap percentages at full overlap;
// those at no overlap are always 0.
void element(Json& j, int32_t t, const Element& e) {
    if (t <= kTypeSentence) j.kr("St", e.St), j.kr("Ed", e.Ed);
    // The enclosing elements run from the highest level down to the one just above t, and each key
    // is the level's short name plus "No", as in "ChNo".
    for (int32_t u = kHighestLevel; u > t; --u)
        j.kn((std::string(kLevelNames[u]) + "No").c_str(), e.up[u]);
    // The enclosed ranges run from the level just below t down to the lowest, as an "L" and "H"
    // key pair per level; an element of the lowest level writes none.
    for (int32_t u = t - 1; u >= kLowestLevel; --u) {
        j.kn((std::string(kLevelNames[u]) + "L").c_str(), e.lo[u]);
        j.kn((std::string(kLevelNames[u]) + "H").c_str(), e.hi[u]);
    }
    if (t == kTypeSentence) {
        j.kr("AngMx", e.AngMx), j.kr("ClOvSt", 0.0), j.kr("ClOvEd", e.ClOvEd);
        j.kr("PhOvSt", 0.0), j.kr("PhOvEd", e.PhOvEd);
    }
    // Only the first levelRecord(t).texts entries of textsOf(e) are written, named by kTextNames
    // in the same order.
    const auto texts = svk::format::textsOf(e);
    for (int i = 0; i < svk::format::levelRecord(t).texts; ++i)
        j.kt(svk::format::kTextNames[i], *texts[i]);
}

void lesson(Json& j, const TLesson& l) {
    j.kb("Qyn", l.Qyn);
    j.kn("YnYgo", l.YnYgo);
    j.kn("YnNbk", l.YnNbk);
    j.kt("YnYstr", l.YnYstr);
    j.kt("YnNstr", l.YnNstr);
    j.kn("tp", l.tp);
    j.kn("no", l.no);
    j.kn("tm", l.tm);
    j.kb("fg", l.fg);
    j.kr("ov", l.ov);
    j.kr("ps", l.ps);
    j.kb("Qov", l.Qov);
    j.kb("Qnm", l.Qnm);
    j.kb("Qen", l.Qen);
    j.kb("Qjp", l.Qjp);
    j.kb("Qcl", l.Qcl);
    j.kb("Qrp", l.Qrp);
    j.kb("Aov", l.Aov);
    j.kb("Anm", l.Anm);
    j.kb("Aen", l.Aen);
    j.kb("Ajp", l.Ajp);
    j.kb("Acl", l.Acl);
    j.kb("Arp", l.Arp);
    j.kn("Lsn", l.Lsn);
    j.kn("Grp", l.Grp);
    j.kb("lsEx", l.lsEx);
    j.kn("lsNo", l.lsNo);
    j.kr("lsPs", l.lsPs);
    j.kn("Elm", l.Elm);
    j.kb("elEx", l.elEx);
    j.kt("cmE", l.cmE);
    j.kt("cmJ", l.cmJ);
    j.kt("lsCmE", l.lsCmE);
    j.kt("lsCmJ", l.lsCmJ);
}

// Keys are written in this order: header, format, the two byte sizes (which come from the read
// buffers, not the model), counts, element arrays, announcement spans, then the lesson positions
// and tables.
void writeJson(std::FILE* sink, const TDorBase& m, size_t recordingBytes, size_t announceBytes) {
    Json j(sink);
    j.open('{');
    j.kt("DorDataVer", m.DorDataVer);
    j.kt("DorTitle", m.DorTitle);
    j.kr("DorSigEx", m.DorSigEx);
    j.kr("DorTrpz", m.DorTrpz);
    j.kr("DorIntv", m.DorIntv);
    j.kr("DorAncEx", m.DorAncEx);
    const tWAVEFORMATEX& f = m.getDataFormat;
    j.key("getDataFormat");
    j.open('{');
    j.kn("wFormatTag", f.wFormatTag);
    j.kn("nChannels", f.nChannels);
    j.kn("nSamplesPerSec", f.nSamplesPerSec);
    j.kn("nAvgBytesPerSec", f.nAvgBytesPerSec);
    j.kn("nBlockAlign", f.nBlockAlign);
    j.kn("wBitsPerSample", f.wBitsPerSample);
    j.kn("cbSize", f.cbSize);
    j.close('}');
    j.kn("RecordingBytes", static_cast<long long>(recordingBytes));
    j.kn("AnnounceBytes", static_cast<long long>(announceBytes));
    for (const auto& r : svk::format::kLevelRecords)
        j.kn(r.countName, m.count(r.type));
    j.kn("AncCt", m.AncCt);

    // Each level's array is named "E" plus its short name, as in "EWd"; the lambda captures the
    // type by value so every element is written with its own level.
    for (const auto& r : svk::format::kLevelRecords)
        array(j, ("E" + std::string(kLevelNames[r.type])).c_str(), m.elements(r.type),
              [&j, t = r.type](const Element& e) { element(j, t, e); });
    array(j, "Anc", m.Anc, [&j](const TAnounce& e) { j.kr("St", e.St), j.kr("Ed", e.Ed); });

    j.kn("selWPStp", m.selWPStp);
    j.kn("EWdNw", m.EWdNw);
    j.kn("ECoNw", m.ECoNw);
    j.kn("EPhNw", m.EPhNw);
    j.kn("EClNw", m.EClNw);
    j.kn("ESnNw", m.ESnNw);
    j.kn("EPrNw", m.EPrNw);
    j.kn("EChNw", m.EChNw);
    j.kn("LsnClstCt", m.LsnClstCt);
    j.kn("LsnClstNw", m.LsnClstNw);
    j.kn("LsnCt", m.LsnCt);
    j.kn("LsnNw", m.LsnNw);
    // The step a drill starts at after this load; without a cluster there is
    // no lesson to start.
    const svk::DrillStep start = m.LsnClstNw >= 0 ? svk::kStepAtStart : svk::DrillStep::NoLesson;
    // LsnAct is derived here rather than read from the model, and it is written as the DrillStep's
    // underlying number.
    j.kn("LsnAct", static_cast<long long>(start));
    j.kn("LsnGrpCt", m.LsnGrpCt);
    j.kn("LsnElmCt", m.LsnElmCt);
    array(j, "LsnClstInfoX", m.LsnClstInfoX, [&j](const TLessonClstInfo& c) {
        j.kn("st", c.st), j.kn("ed1", c.ed1), j.kt("Title", c.Title);
    });
    array(j, "LsnClst", m.LsnClst, [&j](const TLesson& l) { lesson(j, l); });
    array(j, "Lsn", m.Lsn, [&j](const TLesson& l) { lesson(j, l); });
    array(j, "LsnGrp", m.LsnGrp,
          [&j](const TLessonGroup& g) { j.kn("st", g.st), j.kn("ed", g.ed); });
    array(j, "LsnElm", m.LsnElm,
          [&j](const TLessonGroup& g) { j.kn("st", g.st), j.kn("ed", g.ed); });
    j.close('}');
    // The newline is appended directly after the last value, and j's destructor writes it out as
    // writeJson returns.
    j.out += '\n';
}

void summary(const std::string& path, const TDorBase& m, size_t recordingBytes,
             size_t announceBytes) {
    const tWAVEFORMATEX& f = m.getDataFormat;
    // A rate of zero gives 0 s instead of a division by zero; for example, 1,764,000 bytes at
    // 176,400 bytes a second make 10.0 s.
    const double seconds =
        f.nAvgBytesPerSec ? static_cast<double>(recordingBytes) / f.nAvgBytesPerSec : 0.0;
    std::printf("%s\n", path.c_str());
    std::printf("  title:      %s\n", svk::cp932ToUtf8(m.DorTitle).c_str());
    std::printf("  recording:  %u Hz, %u channels, %u bits, format %u; %zu bytes (%.1f s)\n",
                f.nSamplesPerSec, f.nChannels, f.wBitsPerSample, f.wFormatTag, recordingBytes,
                seconds);
    std::printf("  elements:   %d chapters, %d paragraphs, %d sentences, %d clauses, %d phrases, "
                "%d collocations, %d words\n",
                m.EChCt(), m.EPrCt(), m.ESnCt(), m.EClCt(), m.EPhCt(), m.ECoCt(), m.EWdCt());
    std::printf("  lessons:    %zu in %d clusters; cluster %d current with %d lessons, %d "
                "sections, %d blocks\n",
                m.LsnClst.size(), m.LsnClstCt, m.LsnClstNw, m.LsnCt, m.LsnGrpCt, m.LsnElmCt);
    for (const auto& c : m.LsnClstInfoX)
        std::printf("    lessons %d..%d  %s\n", c.st, c.ed1 - 1, svk::cp932ToUtf8(c.Title).c_str());
    std::printf("  announces:  %d spans, %zu bytes of audio\n", m.AncCt, announceBytes);
    std::printf("  parameters: gain %g, fade %g s, pause %g s, announcement gain %g\n", m.DorSigEx,
                m.DorTrpz, m.DorIntv, m.DorAncEx);
    std::printf("  selection:  type %d, element %d\n", m.crWPStp(), m.crWPSno());
}

} // namespace

// The exit codes are 2 for a command-line mistake, 1 when the lesson cannot be read or the JSON
// cannot be written, and 0 otherwise.
int cmdInfo(int argc, char** argv) {
    const char* usage = "usage: svk-tool info FILE [--json]\n";
    bool json = false;
    const svk::tool::Option options[] = {{"json", 0, false, 0}};
    std::vector<std::string> operands;
    if (!svk::tool::readCommandLine(
            "svk-tool info", usage, argc, argv, options,
            [&](int, const char*) {
                // --json is the only option, so any call means it was given; returning an empty
                // string accepts it.
                json = true;
                return std::string();
            },
            operands))
        return 2;
    if (operands.empty()) return svk::tool::usageMistake(usage);
    const std::string path = operands[0];
    svk::ReadLessonResult lesson;
    try {
        svk::LessonFile file = svk::LessonFile::open(path);
        // Reading starts from an empty model and format; any exception from opening or reading is
        // printed and ends the command with 1.
        lesson = svk::readLessonFile(file, TDorBase{}, tWAVEFORMATEX{});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const TDorBase& model = lesson.model;
    // The model is given the recording's format and bytes; lesson, which holds those bytes, lives
    // until the function returns, past every use of model below.
    lesson.model.setSource(lesson.format, lesson.recording.data(), lesson.recording.size());
    const size_t recordingBytes = lesson.recording.size();
    if (json) {
        writeJson(stdout, model, recordingBytes, lesson.announce.size());
        // The stream's error flag stays set once raised, so this also catches a failed fwrite
        // inside Json::flush, not only a failed fflush.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "svk-tool info: cannot write the JSON: %s\n", std::strerror(errno));
            return 1;
        }
    } else {
        summary(path, model, recordingBytes, lesson.announce.size());
    }
    return 0;
}
