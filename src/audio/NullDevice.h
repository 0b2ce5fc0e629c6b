// The silent output device: accepts any PCM format and "plays" each block
// for its duration in real time, then reports it done on its own thread.
// Used with --audio=null and when the sound server cannot be opened.
#pragma once
#include "audio/OutputDevice.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace svk {

class NullDevice : public OutputDevice {
public:
    NullDevice() = default;
    ~NullDevice() override;
    DeviceResult open(const tWAVEFORMATEX& format, Notify notify) override;
    void write(wavehdr_tag* block) override;
    void reset() override;
    void close() override;
    std::string name() const override { return "null"; }

private:
    using Clock = std::chrono::steady_clock;
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    Notify notify_;
    uint32_t bytesPerSecond_ = 0;
    std::deque<wavehdr_tag*> queue_;
    Clock::time_point frontEnds_{}; // when the front block finishes playing
    bool quit_ = false;
    bool open_ = false;
};

} // namespace svk
