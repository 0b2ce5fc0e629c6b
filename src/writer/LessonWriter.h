// Writes lesson files (.svk): the recording's WAVE section, the structure
// block, the lesson block and the announcement audio with its spans, byte for
// byte in the layout the player reads. Used by the lesson builder and by the
// tests to make their fixtures.
#pragma once
#include "model/LessonModel.h"
#include "model/WaveFormat.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace svk {

// Little-endian output into memory or, when given a file, flushed to it in
// large pieces (so writing an hour of samples never holds a second copy).
class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(std::FILE* file) : file_(file) {}
    // Call flush() before the file is closed; the destructor does not write.
    ~ByteWriter() = default;
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    void putRaw(const void* data, size_t n);
    void putBytes(std::string_view s) { putRaw(s.data(), s.size()); }
    void putInt(int32_t v);
    void putCardinal(uint32_t v) { putInt(static_cast<int32_t>(v)); }
    void putWord(uint16_t v);
    void putReal(double v);
    void putBool(bool v) { putByte(v ? 1 : 0); }
    void putByte(uint8_t v) { putRaw(&v, 1); }
    // A sized text: N = length + 1, the bytes, one zero byte.
    void putText(std::string_view s);

    // Bytes written so far (in memory mode: the whole output).
    const std::vector<char>& bytes() const { return buf_; }
    std::vector<char> take() { return std::move(buf_); }
    uint64_t written() const { return flushed_ + buf_.size(); }
    // Writes buffered bytes to the file; throws std::runtime_error on failure.
    void flush();

private:
    std::FILE* file_ = nullptr;
    std::vector<char> buf_;
    uint64_t flushed_ = 0;
};

// The announcement audio of block D with its spans.
struct AnnouncementAudio {
    tWAVEFORMATEX format{};
    std::span<const char> samples;
    std::vector<TAnounce> spans;
};

// Which blocks a file gets. The lesson block can only be left out together
// with the announcement block (the blocks are read in order).
struct LessonFileContent {
    const TDorBase* model = nullptr; // structure, parameters, clusters and lessons
    tWAVEFORMATEX format{};          // the recording's format
    std::span<const char> samples;   // the recording's samples
    bool withLessons = true;         // write block C from model->LsnClstInfoX and LsnClst
    const AnnouncementAudio* announcement = nullptr; // block D (needs withLessons)
};

// A WAVE section: "RIFF", R, "WAVE", "fmt " (16 bytes for PCM, else 18), "data".
void writeWaveSection(ByteWriter& out, const tWAVEFORMATEX& format, std::span<const char> samples);
// The RIFF, fmt and data headers of a WAVE section whose samples (dataBytes
// of them) the caller writes next, for a recording streamed from its source.
void writeWaveHeader(ByteWriter& out, const tWAVEFORMATEX& format, uint64_t dataBytes);
// Block B from the model's tables (the table sizes are the counts written).
void writeStructureBlock(ByteWriter& out, const TDorBase& model);
// Block C from LsnClstInfoX and LsnClst.
void writeLessonBlock(ByteWriter& out, const TDorBase& model);
// The fixed part and texts of one lesson record.
void writeLessonRecord(ByteWriter& out, const TLesson& lesson);
// Block D: the WAVE section and the spans.
void writeAnnouncementBlock(ByteWriter& out, const AnnouncementAudio& announcement);

// The whole file in memory.
std::vector<char> buildLessonFile(const LessonFileContent& content);
// The whole file on disk, written to a temporary name and renamed into place;
// throws std::runtime_error when it cannot be written.
void writeLessonFile(const std::string& path, const LessonFileContent& content);

// A format record for 16-bit PCM at the given rate and channel count.
tWAVEFORMATEX pcm16Format(uint32_t samplesPerSec, uint16_t channels = 2);

} // namespace svk
