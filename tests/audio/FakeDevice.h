// An output device for unit tests: it keeps the blocks it is given and
// reports one done when the test says so, calling the handler from the test's
// own thread as the device's thread would.
#pragma once
#include "audio/OutputDevice.h"

#include <deque>
#include <vector>

namespace svk::test {

// 16-bit stereo PCM at 22 050 Hz: the format the player tests load.
inline tWAVEFORMATEX stereo16() {
    tWAVEFORMATEX f;
    f.wFormatTag = 1;
    f.nChannels = 2;
    f.nSamplesPerSec = 22050;
    f.nAvgBytesPerSec = 88200;
    f.nBlockAlign = 4;
    f.wBitsPerSample = 16;
    return f;
}

class FakeDevice : public OutputDevice {
public:
    DeviceResult open(const tWAVEFORMATEX& format, Notify notify) override {
        ++opens;
        lastFormat = format;
        notify_ = std::move(notify);
        return openResult;
    }
    void write(wavehdr_tag* block) override {
        written.push_back({block->lpData, block->dwBufferLength});
        queued.push_back(block);
    }
    void reset() override {
        ++resets;
        std::deque<wavehdr_tag*> back;
        back.swap(queued);
        for (auto* b : back)
            notify_(b);
    }
    void close() override { ++closes; }
    std::string name() const override { return "fake"; }

    // The oldest queued block plays to its end.
    bool finishFront() {
        if (queued.empty()) return false;
        wavehdr_tag* b = queued.front();
        queued.pop_front();
        notify_(b);
        return true;
    }
    // A done event for a block that is no longer queued (a late return).
    void lateDone(wavehdr_tag* b) { notify_(b); }

    struct Written {
        const char* data;
        uint32_t bytes;
    };
    DeviceResult openResult = DeviceResult::Ok;
    int opens = 0, resets = 0, closes = 0;
    tWAVEFORMATEX lastFormat{};
    std::vector<Written> written;
    std::deque<wavehdr_tag*> queued;

private:
    Notify notify_;
};

} // namespace svk::test
