// Opening and saving edited lessons: the blocks the editor does not change
// are copied from the opened file, the others written by the lesson writer.
#include "editor/LessonFiles.h"

#include "audio/PcmPlayer.h"
#include "editor/EditDrills.h"
#include "mainwindow/ExplanationFile.h"
#include "model/LessonFile.h"
#include "model/VerifiedReplace.h"
#include "writer/LessonWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace svk::editor {

namespace {

// Closes the descriptor when it goes out of scope; -1 means there is none to close.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd < 0) return;
#ifdef _WIN32
        ::_close(fd);
#else
        ::close(fd);
#endif
    }
};

// Copies bytes [from, to) of the open file `src` to `dst`; an empty string or why not.
std::string copyRange(int src, int dst, uint64_t from, uint64_t to) {
    // Seeks once, then copies in 1 MiB blocks; a short read only means another pass, a read of
    // zero before `to` is refused, and on POSIX an interrupted read is tried again.
    std::vector<char> buf(1 << 20);
#ifdef _WIN32
    if (::_lseeki64(src, static_cast<__int64>(from), SEEK_SET) < 0) return std::strerror(errno);
#else
    if (::lseek(src, static_cast<off_t>(from), SEEK_SET) < 0) return std::strerror(errno);
#endif
    uint64_t left = to - from;
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
#ifdef _WIN32
        const int n = ::_read(src, buf.data(), static_cast<unsigned>(want));
#else
        const ssize_t n = ::read(src, buf.data(), want);
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n < 0) return std::strerror(errno);
        if (n == 0) return "the opened lesson file became shorter";
        if (!writeAll(dst, buf.data(), static_cast<size_t>(n))) return std::strerror(errno);
        left -= static_cast<uint64_t>(n);
    }
    return {};
}

// The middle of the file: the structure block and, when the file had one, the lesson block.
std::vector<char> middleBlocks(const TDorBase& m, bool withLessons) {
    // The same function serialises the blocks for writing and the ones read back, so the check in
    // saveLesson compares bytes exactly.
    ByteWriter out;
    writeStructureBlock(out, m);
    if (withLessons) writeLessonBlock(out, m);
    return out.take();
}

// Returns the file's raw bytes so callers can compare them, and replaces `comments` with the
// parsed texts, expecting `sentences` of them.
std::string readComments(const std::string& path, int sentences,
                         std::vector<std::string>& comments) {
    const std::string bytes = readExplanationFile(path);
    const auto parsed = parseCmFile(bytes, sentences);
    comments.clear();
    for (const SharedText& t : parsed)
        comments.push_back(t.str());
    return bytes;
}

// Writes `bytes` as the explanation file `path`, read back before it replaces the old one.
void writeExplanation(const std::string& path, const std::string& bytes, int sentences,
                      const std::vector<std::string>& meant) {
    // The first callback writes the bytes, the second reads the written file back; each returns a
    // message on failure and an empty string on success. The check needs both the same bytes and
    // the same parsed texts as `meant`.
    replaceFileVerified(
        path,
        [&](int fd) -> std::string {
            return writeAll(fd, bytes.data(), bytes.size()) ? std::string() : std::strerror(errno);
        },
        [&](const std::string& written) -> std::string {
            try {
                std::vector<std::string> back;
                if (readComments(written, sentences, back) != bytes || back != meant)
                    return "the explanation file read back differs from what was written";
            } catch (const std::exception& e) {
                return e.what();
            }
            return {};
        });
}

} // namespace

std::string explanationPathOf(const std::string& lessonPath) {
    // For example "dir/a.x" becomes "dir/a.txt"; the path is taken and returned as UTF-8, byte for
    // byte.
    const std::u8string p =
        std::filesystem::u8path(lessonPath).replace_extension(".txt").u8string();
    return std::string(p.begin(), p.end());
}

OpenedLesson openLesson(const std::string& path) {
    OpenedLesson o = openLessonOutline(path);
    LessonFile f = LessonFile::open(path);
    // A different size means the file was changed after its outline was read.
    if (f.size() != o.fileSize) f.fail("file size", "the file changed while it was read");
    SampleBuffer samples(size_t(o.samplesSize));
    f.seek(o.samplesAt);
    f.read(samples.data(), samples.size(), "data body");
    o.recording = std::move(samples);
    return o;
}

OpenedLesson openLessonOutline(const std::string& path) {
    OpenedLesson o;
    o.path = path;
    LessonFile f = LessonFile::open(path);
    o.fileSize = f.size();
    o.model.wpsInit();
    uint32_t samples = 0;
    // Reads in file order: the wave layout, then the structure block, then the lesson block if any
    // bytes remain; the three positions recorded let saveLesson copy the recording and the tail
    // around rewritten blocks.
    TWaveOutPl::readWaveLayout(f, o.format, o.samplesAt, samples);
    o.samplesSize = samples;
    o.recordingEnd = f.pos();
    o.model.ReadDorData(f);
    o.structureEnd = f.pos();
    if (!f.atEnd()) {
        o.model.ReadLesson(f);
        o.hasLessons = true;
    }
    o.lessonsEnd = f.pos();
    // Bytes over the average byte rate: 1,764,000 bytes at 176,400 per second give 10 seconds; a
    // zero rate gives 0.
    o.seconds =
        o.format.nAvgBytesPerSec ? double(o.samplesSize) / double(o.format.nAvgBytesPerSec) : 0.0;
    const std::string txt = explanationPathOf(path);
    std::error_code ec;
    // Every sentence starts with an empty explanation, which stays so when there is no explanation
    // file.
    o.comments.assign(o.model.ESn().size(), std::string());
    if (std::filesystem::exists(std::filesystem::u8path(txt), ec)) {
        readComments(txt, o.model.ESnCt(), o.comments);
        o.hasExplanation = true;
        for (size_t i = 0; i < o.comments.size(); ++i)
            o.model.ESn()[i].Cmt = o.comments[i];
    }
    return o;
}

ElementMap elementMapOf(const EditDocument& doc) {
    // For each edited level, oldOfNew[n] is new row n's origin and newOfOld its reverse, grown to
    // the highest old number seen: origins {0}, {1, 2}, {3} give newOfOld [0], [1], [1], [2], and
    // a split {0}, {0} gives [0, 1] for old row 0. Old rows in no origin keep an empty list.
    ElementMap map;
    for (int32_t level : kEditLevels) {
        auto& oldOfNew = map.oldOfNew[level];
        auto& newOfOld = map.newOfOld[level];
        for (int32_t n = 0; n < doc.count(level); ++n) {
            const Origin& o = doc.origin(level, n);
            oldOfNew.push_back(o);
            for (int32_t old : o) {
                if (old >= int32_t(newOfOld.size())) newOfOld.resize(size_t(old) + 1);
                newOfOld[size_t(old)].push_back(n);
            }
        }
    }
    return map;
}

TALesson renumberedLessons(const TALesson& lessons, const ElementMap& map) {
    TALesson out = lessons;
    for (TLesson& l : out) {
        // Lessons of levels outside the map keep their numbers.
        const auto it = map.newOfOld.find(l.tp);
        if (it == map.newOfOld.end()) continue;
        // A lesson moves to the first new row holding its old one, so after row 5 is split into 5
        // and 6 it stays on 5; numbers out of range or mapping to nothing are kept.
        if (l.no >= 0 && l.no < int32_t(it->second.size()) && !it->second[size_t(l.no)].empty())
            l.no = it->second[size_t(l.no)].front();
    }
    return out;
}

bool explanationsChanged(const OpenedLesson& from, const EditDocument& doc) {
    const ElementRows& s = doc.rows(kTypeSentence);
    // A different number of sentences counts as a change even when every text is empty.
    if (s.size() != from.comments.size()) return true;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i].Cmt.str() != from.comments[i]) return true;
    return false;
}

std::string explanationBytes(const ElementRows& sentences) {
    // A header line, then one [cm] line per sentence, each ending in CR LF.
    std::string out = "[ok]1\r\n";
    for (const Element& s : sentences) {
        // Line breaks become "\n" and backslashes are doubled, whole
        // characters at a time: the second byte of a double-byte character
        // may be 0x5C and is no backslash.
        const std::string& t = s.Cmt.str();
        std::string body;
        for (size_t i = 0; i < t.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(t[i]);
            // A lead byte at the very end has no second byte and falls through to the single-byte
            // cases.
            if (isCp932Lead(c) && i + 1 < t.size()) {
                body += t[i];
                body += t[++i];
            } else if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
                body += "\\n";
                ++i;
            } else if (c == '\n') {
                body += "\\n";
            } else if (c == '\\') {
                body += "\\\\";
            } else {
                body += t[i];
            }
        }
        // A shorter line would be skipped on reading and shift the comments after it.
        if (body.empty()) body = " ";
        out += "[cm]" + body + "\r\n";
    }
    return out;
}

void saveLesson(const OpenedLesson& from, const EditDocument& doc, const std::string& path) {
    // Starts from the opened model, so everything but the element table and the drills is saved as
    // read.
    TDorBase m = from.model;
    m.Elements = doc.model().Elements;
    if (from.hasLessons) {
        // Drills that were the ready-made ones of the opened table are made again from the edited
        // one; any others keep their lessons, with numbers carried through the element map.
        if (hasReadyMadeDrills(from.model))
            makeReadyMadeDrills(m);
        else
            m.LsnClst = renumberedLessons(from.model.LsnClst, elementMapOf(doc));
    }
    const std::vector<char> middle = middleBlocks(m, from.hasLessons);

    std::string error;
    uint64_t size = 0;
    Fd src{openRegularFile(from.path, error, &size)};
    if (src.fd < 0) throw std::runtime_error(error);
    if (size != from.fileSize)
        throw std::runtime_error(from.path + " changed since it was opened (" +
                                 std::to_string(from.fileSize) + " bytes then, " +
                                 std::to_string(size) + " now)");
    // Head, new middle and old tail: with recordingEnd 1000, a 300-byte middle, lessonsEnd 1400
    // and fileSize 1500, the result is 1400 bytes.
    const uint64_t expected = from.recordingEnd + middle.size() + (from.fileSize - from.lessonsEnd);

    replaceFileVerified(
        path,
        [&](int fd) -> std::string {
            // Each step runs only when the one before it returned no error.
            std::string e = copyRange(src.fd, fd, 0, from.recordingEnd);
            if (e.empty() && !writeAll(fd, middle.data(), middle.size())) e = std::strerror(errno);
            if (e.empty()) e = copyRange(src.fd, fd, from.lessonsEnd, from.fileSize);
            return e;
        },
        [&](const std::string& written) -> std::string {
            // The blocks written must read back as the same table and lessons;
            // the copied recording must sit where it was.
            try {
                LessonFile f = LessonFile::open(written);
                if (f.size() != expected) return "the file written has the wrong size";
                TDorBase back;
                back.wpsInit();
                // The recording is not read again; the blocks are read from where the new middle
                // starts and must end exactly where the copied tail begins.
                f.seek(from.recordingEnd);
                back.ReadDorData(f);
                if (from.hasLessons) back.ReadLesson(f);
                if (f.pos() != from.recordingEnd + middle.size())
                    return "the blocks written read back to a different length";
                if (middleBlocks(back, from.hasLessons) != middle)
                    return "the blocks written read back differently";
            } catch (const std::exception& e) {
                return std::string("the file written does not read back: ") + e.what();
            }
            return {};
        });

    const std::string txt = explanationPathOf(path);
    // Unchanged explanations are copied only when saving to another file and the opened lesson had
    // one, re-read and verified; saving over the same file with unchanged texts leaves its
    // explanation alone.
    const bool elsewhere = !sameFile(path, from.path);
    if (explanationsChanged(from, doc)) {
        std::vector<std::string> meant;
        for (const Element& s : doc.rows(kTypeSentence))
            meant.push_back(s.Cmt.empty() ? std::string(" ") : s.Cmt.str());
        writeExplanation(txt, explanationBytes(doc.rows(kTypeSentence)), doc.count(kTypeSentence),
                         meant);
    } else if (elsewhere && from.hasExplanation) {
        std::vector<std::string> comments;
        const std::string bytes =
            readComments(explanationPathOf(from.path), from.model.ESnCt(), comments);
        writeExplanation(txt, bytes, from.model.ESnCt(), comments);
    }
}

} // namespace svk::editor
