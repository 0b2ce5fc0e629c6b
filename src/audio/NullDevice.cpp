// The silent real-time output device.
#include "audio/NullDevice.h"

namespace svk {

NullDevice::~NullDevice() {
    close();
}

DeviceResult NullDevice::open(const tWAVEFORMATEX& format, Notify notify) {
    close();
    std::lock_guard<std::mutex> lock(mutex_);
    notify_ = std::move(notify);
    // Any format is taken, so the silent device can stand in for one that
    // refused the recording; without a usable byte rate a block lasts as long
    // as CD-quality stereo would.
    const uint32_t fromFrames = format.nSamplesPerSec * format.nBlockAlign;
    bytesPerSecond_ = format.nAvgBytesPerSec != 0 ? format.nAvgBytesPerSec
                      : fromFrames != 0           ? fromFrames
                                                  : 176400;
    quit_ = false;
    open_ = true;
    thread_ = std::thread([this] { run(); });
    return DeviceResult::Ok;
}

void NullDevice::write(wavehdr_tag* block) {
    if (!block) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return;
        const auto duration = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(block->dwBufferLength) / bytesPerSecond_));
        // A block queued behind another starts where that one ends; a block
        // queued on an idle device starts now.
        if (queue_.empty()) frontEnds_ = Clock::now() + duration;
        queue_.push_back(block);
        // The later blocks' ends follow from the front's end as it completes.
    }
    wake_.notify_all();
}

void NullDevice::reset() {
    std::deque<wavehdr_tag*> returned;
    Notify notify;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        returned.swap(queue_);
        notify = notify_;
    }
    wake_.notify_all();
    // Returned blocks come back before reset() returns, as the contract asks.
    for (auto* b : returned)
        if (notify) notify(b);
}

void NullDevice::close() {
    reset();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        open_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void NullDevice::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        if (wake_.wait_until(lock, frontEnds_) != std::cv_status::timeout) continue;
        if (queue_.empty() || Clock::now() < frontEnds_) continue;
        wavehdr_tag* done = queue_.front();
        queue_.pop_front();
        if (!queue_.empty()) {
            frontEnds_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                double(queue_.front()->dwBufferLength) / bytesPerSecond_));
        }
        Notify notify = notify_;
        lock.unlock();
        if (notify) notify(done);
        lock.lock();
    }
}

} // namespace svk
