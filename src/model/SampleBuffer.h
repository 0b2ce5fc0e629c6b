// A zero-filled, owned block of sample bytes (calloc'd: a large recording
// costs no separate clearing pass, the pages arrive zeroed).
#pragma once
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace svk {

class SampleBuffer {
public:
    SampleBuffer() = default;
    explicit SampleBuffer(size_t bytes) : size_(bytes) {
        if (bytes > 0) {
            data_ = static_cast<char*>(std::calloc(bytes, 1));
            if (!data_) throw std::bad_alloc();
        }
    }
    SampleBuffer(SampleBuffer&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    SampleBuffer& operator=(SampleBuffer&& o) noexcept {
        if (this != &o) {
            std::free(data_);
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;
    ~SampleBuffer() { std::free(data_); }

    char* data() { return data_; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void reset() { *this = SampleBuffer(); }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace svk
