// The Windows output device on the waveOut functions: each block of the
// player is mapped to a native header the device keeps; the system reports a
// played header on its callback thread, which only hands it over to a
// notifier thread of the device, and that thread forwards the player's block
// to the done notification. No waveOut function is ever called from the callback, and
// none is called while the device's own lock is held.
#pragma once
#include "audio/OutputDevice.h"
#include "audio/WaveOutApi.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace svk {

// A native result code of waveOutOpen as a DeviceResult: the codes the
// device knows keep their numbers, any other is Failed.
DeviceResult deviceResultOf(int waveOutResult);

// The Japanese reason of a failed opening, in the words of the waveOut
// functions' documentation ("音声デバイスが動作していません。").
std::string waveOutOpenReason(DeviceResult result);

// The text of the error box for a failed opening: "ERROR : waveOutOpen(reason)".
std::string openFailureBoxText(DeviceResult result);

class WaveOutDevice : public OutputDevice {
public:
#ifdef _WIN32
    // On the system's waveOut functions.
    WaveOutDevice();
#endif
    explicit WaveOutDevice(std::unique_ptr<WaveOutApi> api,
                           std::chrono::milliseconds resetWait = std::chrono::milliseconds(2000));
    ~WaveOutDevice() override;

    // waveOutOpen's result code, mapped onto DeviceResult (deviceResultOf).
    DeviceResult open(const tWAVEFORMATEX& format, Notify notify) override;
    void prepare(wavehdr_tag* block) override;
    void unprepare(wavehdr_tag* block) override;
    // A block the system refuses never plays; it comes back done at once
    // (from the notifier thread), so a chain of sounds does not stall.
    void write(wavehdr_tag* block) override;
    // Returns once every returned block's WOM_DONE has been forwarded, or
    // after resetWait, when blocks the system has not returned are given
    // back as done.
    void reset() override;
    void close() override;
    std::string name() const override {
        return "waveout";
    }

private:
    struct Native {
        void* header = nullptr;
        bool prepared = false;
        bool queued = false;        // written, its done report not yet in
        const char* data = nullptr; // what the header was prepared with
        uint32_t length = 0;
    };
    enum class Prepared { ready, busy, failed };

    static void onDone(void* self, void* nativeHeader);
    Prepared prepareBlock(wavehdr_tag* block, void*& header);
    bool settledLocked() const;
    void runNotifier();
    void stopNotifier();

    std::unique_ptr<WaveOutApi> api_;
    std::chrono::milliseconds resetWait_;
    bool open_ = false; // touched only by the caller's thread

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<wavehdr_tag*, Native> blocks_;
    std::deque<wavehdr_tag*> done_; // blocks to forward, in the order they came
    bool delivering_ = false;
    bool quit_ = false;
    Notify notify_;
    std::thread notifier_;
};

} // namespace svk
