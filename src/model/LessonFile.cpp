// LessonFile: bounds-checked forward reading of a lesson file, from a
// read-only file descriptor through a read-ahead buffer, or from memory.
#include "model/LessonFile.h"

#include "model/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace svk {

namespace {
// The size of the read-ahead buffer; a read of at least this many bytes that the buffer cannot
// serve bypasses it.
constexpr size_t kBufSize = 64 * 1024;

// The few file calls the reader needs, on POSIX and on Windows (where paths
// are UTF-8 and become UTF-16 for the C runtime).
#ifdef _WIN32
long long readAt(int fd, void* out, size_t n, uint64_t pos) {
    // Windows has no pread, so this seeks and then reads, which moves the descriptor's position. A
    // read takes at most 1 GiB, and callers loop over short counts.
    if (::_lseeki64(fd, static_cast<long long>(pos), SEEK_SET) < 0) return -1;
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(n, 1u << 30));
    return ::_read(fd, out, chunk);
}
void closeFile(int fd) { ::_close(fd); }
#else
long long readAt(int fd, void* out, size_t n, uint64_t pos) {
    // pread reads at an offset without moving the descriptor's position.
    return ::pread(fd, out, n, static_cast<off_t>(pos));
}
void closeFile(int fd) { ::close(fd); }
#endif
} // namespace

FormatError::FormatError(const std::string& what) : std::runtime_error(what) {}

LessonFile LessonFile::open(const std::string& path) {
    LessonFile f;
    // Without waiting: a FIFO or a device is refused, never read from.
    std::string error;
    // The size is taken when the file is opened; later reads are checked against it.
    f.fd_ = openRegularFile(path, error, &f.size_);
    if (f.fd_ < 0) throw OpenError(error);
    f.buf_ = std::make_unique<unsigned char[]>(kBufSize);
    return f;
}

// Only the pointer is kept, so `data` must outlive the reader; no buffer is made, and read()
// copies straight from memory.
LessonFile LessonFile::fromMemory(const void* data, size_t size) {
    LessonFile f;
    f.mem_ = static_cast<const unsigned char*>(data);
    f.size_ = size;
    return f;
}

LessonFile::LessonFile(LessonFile&& o) noexcept {
    *this = std::move(o);
}

// The source's descriptor is set to -1 so only this object closes it; a move onto itself changes
// nothing.
LessonFile& LessonFile::operator=(LessonFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) closeFile(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
        mem_ = o.mem_;
        size_ = o.size_;
        pos_ = o.pos_;
        buf_ = std::move(o.buf_);
        bufStart_ = o.bufStart_;
        bufLen_ = o.bufLen_;
        block_ = o.block_;
        record_ = o.record_;
        index_ = o.index_;
    }
    return *this;
}

LessonFile::~LessonFile() {
    if (fd_ >= 0) closeFile(fd_);
}

// Never returns. For example, block_ "B", record_ "sentence", index_ 3 and field "Eng" give "B,
// sentence 3, Eng: what" after the prefix; an index_ below 0 leaves out the number.
void LessonFile::fail(const std::string& field, const std::string& what) const {
    std::string msg = "Data Format Errror: ";
    if (block_ && *block_) msg += block_;
    if (record_) {
        msg += ", ";
        msg += record_;
        if (index_ >= 0) msg += " " + std::to_string(index_);
    }
    if (!field.empty()) msg += ", " + field;
    msg += ": " + what;
    throw FormatError(msg);
}

void LessonFile::seek(uint64_t pos) {
    // No check here: read() checks the bounds, and a position outside the buffer makes it refill.
    pos_ = pos;
}

void LessonFile::read(void* dst, size_t n, const char* field) {
    if (n == 0) return;
    // Written as `n > size_ - pos_` so that `pos_ + n` cannot overflow. With size_ 100, pos_ 96
    // and n 8, the message says the file ends after 4 of its 8 bytes (at offset 96).
    if (pos_ > size_ || n > size_ - pos_)
        fail(field, "the file ends " +
                        (pos_ >= size_ ? std::string("before it")
                                       : "after " + std::to_string(size_ - pos_) + " of its " +
                                             std::to_string(n) + " bytes") +
                        " (at offset " + std::to_string(pos_) + ")");
    auto* out = static_cast<unsigned char*>(dst);
    if (mem_) {
        std::memcpy(out, mem_ + pos_, n);
        pos_ += n;
        return;
    }
    while (n > 0) {
        // Takes what the buffer holds, even part of the request, and loops for the rest.
        if (pos_ >= bufStart_ && pos_ < bufStart_ + bufLen_) {
            const size_t off = static_cast<size_t>(pos_ - bufStart_);
            const size_t take = std::min(n, bufLen_ - off);
            std::memcpy(out, buf_.get() + off, take);
            out += take;
            n -= take;
            pos_ += take;
            continue;
        }
        if (n >= kBufSize) {
            // Large reads (the samples) go straight into their destination.
            size_t done = 0;
            while (done < n) {
                const long long r = readAt(fd_, out + done, n - done, pos_ + done);
                if (r < 0 && errno == EINTR) continue;
                // A read of 0 bytes means the file is shorter now than when it was opened.
                if (r <= 0) fail(field, r < 0 ? std::strerror(errno) : "the file got shorter");
                done += static_cast<size_t>(r);
            }
            pos_ += n;
            return;
        }
        // Refills the buffer from pos_ on; the next turn of the loop serves from it.
        fill();
    }
}

void LessonFile::fill() {
    bufStart_ = pos_;
    bufLen_ = 0;
    // Never reads past the size measured at open; read() has already checked that pos_ lies below
    // it.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBufSize, size_ - pos_));
    while (bufLen_ < want) {
        const long long r = readAt(fd_, buf_.get() + bufLen_, want - bufLen_, pos_ + bufLen_);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) fail("", r < 0 ? std::strerror(errno) : "the file got shorter");
        bufLen_ += static_cast<size_t>(r);
    }
}

int32_t LessonFile::readInt(const char* field) {
    unsigned char b[4];
    read(b, 4, field);
    // Little-endian: the bytes 01 00 00 80 give 0x80000001, which is -2147483647.
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
}

uint32_t LessonFile::readCardinal(const char* field) {
    // The same four bytes read as unsigned.
    return static_cast<uint32_t>(readInt(field));
}

uint16_t LessonFile::readWord(const char* field) {
    unsigned char b[2];
    read(b, 2, field);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

double LessonFile::readReal(const char* field) {
    unsigned char b[8];
    read(b, 8, field);
    uint64_t bits = 0;
    // The bytes are little-endian, so b[7] becomes the highest byte; memcpy moves the bits into
    // the double without breaking aliasing rules.
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | b[i];
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

bool LessonFile::readBool(const char* field) {
    unsigned char b;
    read(&b, 1, field);
    return b != 0;
}

int32_t LessonFile::readCount(const char* field, size_t minRecordBytes) {
    const int32_t n = readInt(field);
    if (n < 0) fail(field, "negative count " + std::to_string(n));
    // Division rather than multiplication, so a huge count cannot overflow. A count of 1000 with
    // 20-byte records and 5000 bytes remaining fails, since 1000 > 5000 / 20 = 250.
    if (minRecordBytes > 0 && static_cast<uint64_t>(n) > remaining() / minRecordBytes)
        fail(field, "count " + std::to_string(n) + " needs at least " +
                        std::to_string(static_cast<uint64_t>(n) * minRecordBytes) +
                        " bytes, but only " + std::to_string(remaining()) + " are left");
    return n;
}

} // namespace svk
