// The lesson-file writer: the same layout, field for field, that the block
// readers of the model and the player take apart.
#include "writer/LessonWriter.h"

#include "model/ElementFormat.h"
#include "model/FileAccess.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace svk {

namespace {
// Once this many bytes are buffered, a file-backed writer writes them out. A single putRaw of at
// least this size first flushes what is pending and then goes straight to the file, so the bytes
// on disk keep the order of the calls.
constexpr size_t kFlushAt = 1 << 20;
// putText writes this as the first field of the structure block, with its size counting the
// terminating zero.
constexpr const char* kVersion = "Dor Data Version 1.0";

// Writes the text bytes and a zero but no size. Callers write the size (length + 1) earlier,
// because the record layouts put all sizes before all texts.
void putTextBytes(ByteWriter& out, const std::string& s) {
    out.putBytes(s);
    out.putByte(0);
}

// Counts and sizes are written as signed 32-bit ints, so anything above 0x7FFFFFFF throws instead
// of wrapping to a negative count.
int32_t count(size_t n) {
    if (n > 0x7FFFFFFF) throw std::length_error("table too large for a lesson file");
    return static_cast<int32_t>(n);
}
} // namespace

void ByteWriter::putRaw(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    if (file_ && n >= kFlushAt) {
        flush();
        if (std::fwrite(p, 1, n, file_) != n)
            throw std::runtime_error(std::string("cannot write: ") + std::strerror(errno));
        // flushed_ counts the bytes already in the file, so written() still includes them after
        // buf_ is bypassed or cleared.
        flushed_ += n;
        return;
    }
    // Without a file, buf_ only grows, and take() later hands out the whole output.
    buf_.insert(buf_.end(), p, p + n);
    if (file_ && buf_.size() >= kFlushAt) flush();
}

void ByteWriter::putInt(int32_t v) {
    // Bytes go out lowest first. For v = -2, u is 0xFFFFFFFE and the bytes are FE FF FF FF.
    const auto u = static_cast<uint32_t>(v);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16),
                                static_cast<unsigned char>(u >> 24)};
    putRaw(b, 4);
}

void ByteWriter::putWord(uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    putRaw(b, 2);
}

void ByteWriter::putReal(double v) {
    uint64_t bits;
    // memcpy copies the double's bit pattern into an integer, whose bytes then go out lowest
    // first, as putInt's do.
    std::memcpy(&bits, &v, 8);
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>(bits >> (8 * i));
    putRaw(b, 8);
}

void ByteWriter::putText(std::string_view s) {
    // For "abc" this writes the int 4, then 'a', 'b', 'c' and a zero byte, because the count
    // includes the terminator.
    putInt(count(s.size() + 1));
    putBytes(s);
    putByte(0);
}

void ByteWriter::flush() {
    // Does nothing in memory mode, so take() still returns every byte.
    if (!file_ || buf_.empty()) return;
    if (std::fwrite(buf_.data(), 1, buf_.size(), file_) != buf_.size())
        throw std::runtime_error(std::string("cannot write: ") + std::strerror(errno));
    flushed_ += buf_.size();
    buf_.clear();
}

void writeWaveHeader(ByteWriter& out, const tWAVEFORMATEX& format, uint64_t dataBytes) {
    // Format tag 1 is PCM, whose fmt chunk is 16 bytes long. Any other tag gets 18 bytes, the last
    // two being cbSize.
    const bool pcm = format.wFormatTag == 1;
    const uint32_t fmtSize = pcm ? 16 : 18;
    // Keeps both the RIFF size (20 + fmtSize + dataBytes) and the section's full length (8 more)
    // within 32 bits.
    if (dataBytes > 0xFFFFFFFFull - 28 - fmtSize)
        throw std::length_error("recording too large for a WAVE section");
    const auto dataSize = static_cast<uint32_t>(dataBytes);
    out.putBytes("RIFF");
    // For PCM with 1000 data bytes this writes 4 + 8 + 16 + 8 + 1000 = 1036, the number of bytes
    // that follow this field.
    out.putCardinal(4 + 8 + fmtSize + 8 + dataSize);
    out.putBytes("WAVE");
    out.putBytes("fmt ");
    out.putCardinal(fmtSize);
    out.putWord(format.wFormatTag);
    out.putWord(format.nChannels);
    out.putCardinal(format.nSamplesPerSec);
    out.putCardinal(format.nAvgBytesPerSec);
    out.putWord(format.nBlockAlign);
    out.putWord(format.wBitsPerSample);
    if (!pcm) out.putWord(format.cbSize);
    out.putBytes("data");
    out.putCardinal(dataSize);
}

void writeWaveSection(ByteWriter& out, const tWAVEFORMATEX& format, std::span<const char> samples) {
    writeWaveHeader(out, format, samples.size());
    out.putRaw(samples.data(), samples.size());
}

void writeStructureBlock(ByteWriter& out, const TDorBase& m) {
    out.putText(kVersion);
    out.putText(m.DorTitle);
    out.putReal(m.DorSigEx);
    out.putReal(m.DorTrpz);
    out.putReal(m.DorIntv);
    out.putReal(m.DorAncEx);

    // Levels are written in kLevelRecords order. Each gets a row count, then per row either the
    // level's lo/hi indices (slot type - 1) or the St/Ed times, then the angles where the level
    // has them, then every text size before any text bytes.
    for (const auto& r : format::kLevelRecords) {
        const ElementRows& rows = m.elements(r.type);
        out.putInt(count(rows.size()));
        for (const Element& e : rows) {
            if (r.loName) {
                out.putInt(e.lo[r.type - 1]);
                out.putInt(e.hi[r.type - 1]);
            } else {
                out.putReal(e.St);
                out.putReal(e.Ed);
            }
            if (r.angles) {
                out.putReal(e.AngMx);
                out.putReal(e.ClOvEd);
                out.putReal(e.PhOvEd);
            }
            const auto texts = format::textsOf(e);
            for (int t = 0; t < r.texts; ++t)
                out.putInt(count(texts[t]->size() + 1));
            for (int t = 0; t < r.texts; ++t)
                putTextBytes(out, *texts[t]);
        }
    }
}

void writeLessonRecord(ByteWriter& out, const TLesson& l) {
    out.putInt(l.tp);
    out.putInt(l.no);
    out.putInt(l.tm);
    out.putBool(l.fg);
    out.putReal(l.ov);
    out.putReal(l.ps);
    // Fourteen flags, one byte each, in this fixed order; any change to the order changes the file
    // layout.
    for (bool b : {l.Qov, l.Qnm, l.Qcl, l.Qen, l.Qjp, l.Qrp, l.Aov, l.Anm, l.Acl, l.Aen, l.Ajp,
                   l.Arp, l.elEx, l.Qyn})
        out.putBool(b);
    out.putInt(l.YnYgo);
    out.putInt(l.YnNbk);
    // The two Yn text sizes come here, before lsEx, but their bytes come only at the end of the
    // record, after the other four sizes.
    out.putInt(count(l.YnYstr.size() + 1));
    out.putInt(count(l.YnNstr.size() + 1));
    out.putBool(l.lsEx);
    out.putInt(l.lsNo);
    out.putReal(l.lsPs);
    for (const std::string* t : {&l.cmE, &l.cmJ, &l.lsCmE, &l.lsCmJ})
        out.putInt(count(t->size() + 1));
    for (const std::string* t : {&l.YnYstr, &l.YnNstr, &l.cmE, &l.cmJ, &l.lsCmE, &l.lsCmJ})
        putTextBytes(out, *t);
}

void writeLessonBlock(ByteWriter& out, const TDorBase& m) {
    // Only the clusters get a count; the lesson records that follow are written without one.
    out.putInt(count(m.LsnClstInfoX.size()));
    for (const auto& c : m.LsnClstInfoX) {
        out.putInt(c.st);
        out.putInt(c.ed1);
        out.putInt(count(c.Title.size() + 1));
        putTextBytes(out, c.Title);
    }
    for (const auto& l : m.LsnClst)
        writeLessonRecord(out, l);
}

void writeAnnouncementBlock(ByteWriter& out, const AnnouncementAudio& a) {
    writeWaveSection(out, a.format, a.samples);
    out.putInt(count(a.spans.size()));
    for (const auto& s : a.spans) {
        out.putReal(s.St);
        out.putReal(s.Ed);
    }
}

namespace {
void writeAll(ByteWriter& out, const LessonFileContent& c) {
    // Both checks run before any byte is written, so an invalid request produces no output.
    if (!c.model) throw std::invalid_argument("lesson file without a model");
    if (c.announcement && !c.withLessons)
        throw std::invalid_argument("the announcement block needs the lesson block before it");
    // The recording's WAVE section always comes first, then the structure block, then the optional
    // lesson and announcement blocks in that order.
    writeWaveSection(out, c.format, c.samples);
    writeStructureBlock(out, *c.model);
    if (c.withLessons) writeLessonBlock(out, *c.model);
    if (c.announcement) writeAnnouncementBlock(out, *c.announcement);
}
} // namespace

std::vector<char> buildLessonFile(const LessonFileContent& content) {
    ByteWriter out;
    writeAll(out, content);
    return out.take();
}

void writeLessonFile(const std::string& path, const LessonFileContent& content) {
    // A fresh temporary file renamed over the target: a link at the target is
    // replaced, never followed, and a device or FIFO there is refused.
    replaceFileAtomically(path, [&](int fd) -> std::string {
#ifdef _WIN32
        // The stream works on a duplicate of fd, so closing it with fclose closes the copy and not
        // fd itself.
        const int copy = ::_dup(fd);
        std::FILE* f = copy >= 0 ? ::_fdopen(copy, "wb") : nullptr;
        if (!f && copy >= 0) ::_close(copy);
#else
        const int copy = ::dup(fd);
        std::FILE* f = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
        if (!f && copy >= 0) ::close(copy);
#endif
        if (!f) return std::strerror(errno);
        // If writeAll or flush throws, the stream is closed before the exception is passed on, so
        // the copied descriptor does not stay open.
        try {
            ByteWriter out(f);
            writeAll(out, content);
            out.flush();
        } catch (...) {
            std::fclose(f);
            throw;
        }
        // out.flush only hands the bytes to stdio; fflush pushes them to the descriptor. errno is
        // saved before fclose can overwrite it.
        if (std::fflush(f) != 0 || std::ferror(f)) {
            const int e = errno;
            std::fclose(f);
            return std::strerror(e);
        }
        if (std::fclose(f) != 0) return std::strerror(errno);
        return {};
    });
}

tWAVEFORMATEX pcm16Format(uint32_t samplesPerSec, uint16_t channels) {
    tWAVEFORMATEX f;
    f.wFormatTag = 1;
    f.nChannels = channels;
    f.nSamplesPerSec = samplesPerSec;
    // For stereo at 44100 Hz, nBlockAlign is 4 and nAvgBytesPerSec is 176400.
    f.nBlockAlign = static_cast<uint16_t>(channels * 2);
    f.nAvgBytesPerSec = samplesPerSec * f.nBlockAlign;
    f.wBitsPerSample = 16;
    f.cbSize = 0;
    return f;
}

} // namespace svk
