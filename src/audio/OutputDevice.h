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

// What opening a device came to; each backend maps its own errors onto
// these. The numbers are the result codes the learner's notice shows
// ("result code 32"), so they never change.
enum class DeviceResult : int {
    Ok = 0,
    Failed = 1,   // anything not named below
    NoDevice = 2, // no sound device works (no server, server gone)
    InUse = 4,    // the device is taken
    NoDriver = 6, // no backend or library for the device
    NoMemory = 7,
    BadFormat = 32, // the device refuses the PCM format
    SyncOnly = 35,  // the device only plays synchronously
};

// The result code as the learner's notice shows it.
inline int resultCode(DeviceResult result) {
    return static_cast<int>(result);
}

class OutputDevice {
public:
    // Called on the device's own thread with each block that has played to
    // its end or was returned by reset().
    using Notify = std::function<void(wavehdr_tag* block)>;

    virtual ~OutputDevice() = default;
    // Opens the default output with the format.
    virtual DeviceResult open(const tWAVEFORMATEX& format, Notify notify) = 0;
    virtual void prepare(wavehdr_tag*) {}
    virtual void unprepare(wavehdr_tag*) {}
    // Queues a block; queued blocks play one after another in queue order.
    virtual void write(wavehdr_tag* block) = 0;
    // Stops at once; every queued block comes back through the notification.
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

    // Called on the device's own thread when an open device loses what plays
    // its sound (the sound server went away). The blocks in flight come back
    // through the notification as if played, so nobody waits for them; set
    // before open().
    std::function<void()> onLost;
};
