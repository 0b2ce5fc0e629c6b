// A lesson file open for reading: a read-only file or a byte range in memory,
// read front to back with bounds checks. Every short read or unusable size
// raises svk::FormatError naming the block, record and field being read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace svk {

// The message always begins with "Data Format Errror".
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& what);
};

// The file could not be opened (missing, unreadable, a folder ...).
class OpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LessonFile {
public:
    // Opens the file for reading only; throws OpenError.
    static LessonFile open(const std::string& path);
    // Reads from memory the caller keeps alive.
    static LessonFile fromMemory(const void* data, size_t size);

    LessonFile(LessonFile&&) noexcept;
    LessonFile& operator=(LessonFile&&) noexcept;
    ~LessonFile();

    uint64_t size() const { return size_; }
    uint64_t pos() const { return pos_; }
    uint64_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
    bool atEnd() const { return pos_ >= size_; }

    // Reads exactly n bytes; a short file is a FormatError.
    void read(void* dst, size_t n, const char* field);
    // Moves the read position; beyond the end is allowed (the next read fails).
    void seek(uint64_t pos);
    void skip(uint64_t n) { seek(pos_ + n); }

    int32_t readInt(const char* field);
    uint32_t readCardinal(const char* field);
    uint16_t readWord(const char* field);
    double readReal(const char* field);
    bool readBool(const char* field);

    // Reads a record count and checks it against the bytes left, given the
    // smallest size one record can have.
    int32_t readCount(const char* field, size_t minRecordBytes);

    // What is being read, for error messages: "block B", "sentence", 3.
    void setPlace(const char* block, const char* record = nullptr, int64_t index = -1) {
        block_ = block;
        record_ = record;
        index_ = index;
    }
    void setRecord(const char* record, int64_t index) {
        record_ = record;
        index_ = index;
    }
    // Raises a FormatError: "Data Format Errror: <block>, <record> <index>, <field>: <what>".
    [[noreturn]] void fail(const std::string& field, const std::string& what) const;

private:
    LessonFile() = default;
    void fill();

    int fd_ = -1;
    const unsigned char* mem_ = nullptr;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
    // Read-ahead buffer of the file mode: bytes [bufStart_, bufStart_ + bufLen_).
    std::unique_ptr<unsigned char[]> buf_;
    uint64_t bufStart_ = 0;
    size_t bufLen_ = 0;

    const char* block_ = "";
    const char* record_ = nullptr;
    int64_t index_ = -1;
};

} // namespace svk
