// The PCM output behind the player: open with a format, queue blocks, reset,
// close, and a "block done" notification on the device's own thread.
// Backends: the sound-server device, a silent real-time device, a test fake.
#pragma once
#include "model/WaveFormat.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One block handed to the device (the fields the player sets of a waveOut
// header). The device reads lpData in place until the block is done.
struct wavehdr_tag {
    const char* lpData = nullptr;
    uint32_t dwBufferLength = 0;
    uint32_t dwBytesRecorded = 0;
    uintptr_t dwUser = 0;
    uint32_t dwFlags = 0;
    uint32_t dwLoops = 0;
    wavehdr_tag* lpNext = nullptr;
    uintptr_t reserved = 0;
};

// Result codes of opening a device; backends map their own errors onto these.
enum DeviceResult : int {
    MMSYSERR_NOERROR = 0,
    MMSYSERR_ERROR = 1,
    MMSYSERR_BADDEVICEID = 2,
    MMSYSERR_ALLOCATED = 4,
    MMSYSERR_NODRIVER = 6,
    MMSYSERR_NOMEM = 7,
    WAVERR_BADFORMAT = 32,
    WAVERR_SYNC = 35,
};

constexpr int WOM_OPEN = 0x3BB;
constexpr int WOM_CLOSE = 0x3BC;
constexpr int WOM_DONE = 0x3BD; // 957

class OutputDevice {
public:
    // Called on the device's own thread: WOM_DONE with the block for each
    // block that has played to its end or was returned by reset().
    using Notify = std::function<void(int event, wavehdr_tag* block)>;

    virtual ~OutputDevice() = default;
    // Opens the default output with the format; 0 on success, else a DeviceResult.
    virtual int open(const tWAVEFORMATEX& format, Notify notify) = 0;
    virtual void prepare(wavehdr_tag*) {}
    virtual void unprepare(wavehdr_tag*) {}
    // Queues a block; queued blocks play one after another in queue order.
    virtual void write(wavehdr_tag* block) = 0;
    // Stops at once; every queued block comes back with WOM_DONE.
    virtual void reset() = 0;
    virtual void close() = 0;
    // Short name for messages ("pulse", "null", "fake").
    virtual std::string name() const = 0;
    // When the first sample of a block written since the last reset is (or
    // was) heard, on the steady clock; false while the device cannot tell.
    // A recorder lines a take up with the sound by it.
    virtual bool blockHeardAt(const wavehdr_tag*, std::chrono::steady_clock::time_point&) {
        return false;
    }
};
