// A zero-filled, owned block of sample bytes. Its pages arrive zeroed from
// the system, so a large recording costs no separate clearing pass. On Linux
// a block of a megabyte or more is mapped on 2 MB boundaries and offered to
// transparent huge pages: filling a recording then takes a few page faults
// instead of one per 4 KB, which is most of a lesson load's time on a cold
// heap. The rounding up to whole 2 MB pages costs at most one page a buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace svk {

class SampleBuffer {
public:
    SampleBuffer() = default;
    explicit SampleBuffer(size_t bytes) : size_(bytes) {
        if (bytes == 0) return;
#if defined(__linux__)
        if (bytes >= kHugeFrom) {
            mapHuge(bytes);
            if (data_) return;
        }
#endif
        data_ = static_cast<char*>(std::calloc(bytes, 1));
        if (!data_) throw std::bad_alloc();
    }
    SampleBuffer(SampleBuffer&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)),
          mapped_(std::exchange(o.mapped_, 0)) {}
    SampleBuffer& operator=(SampleBuffer&& o) noexcept {
        if (this != &o) {
            release();
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
            mapped_ = std::exchange(o.mapped_, 0);
        }
        return *this;
    }
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;
    ~SampleBuffer() { release(); }

    char* data() { return data_; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void reset() { *this = SampleBuffer(); }

private:
    static constexpr size_t kHugeBytes = size_t(2) << 20;
    static constexpr size_t kHugeFrom = size_t(1) << 20;

    void release() noexcept {
#if defined(__linux__)
        if (mapped_) {
            munmap(data_, mapped_);
            return;
        }
#endif
        std::free(data_);
    }

#if defined(__linux__)
    // Maps whole 2 MB pages at a 2 MB boundary; leaves data_ null when the
    // system refuses (the caller falls back to calloc).
    void mapHuge(size_t bytes) noexcept {
        const size_t length = (bytes + kHugeBytes - 1) / kHugeBytes * kHugeBytes;
        const size_t span = length + kHugeBytes;
        void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        const uintptr_t raw = reinterpret_cast<uintptr_t>(p);
        const uintptr_t aligned = (raw + kHugeBytes - 1) / kHugeBytes * kHugeBytes;
        if (aligned > raw) munmap(p, aligned - raw);
        const uintptr_t tail = aligned + length;
        if (raw + span > tail) munmap(reinterpret_cast<void*>(tail), raw + span - tail);
        madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
        data_ = reinterpret_cast<char*>(aligned);
        mapped_ = length;
    }
#endif

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0; // the length of a huge-page mapping; 0 for calloc'd memory
};

} // namespace svk
