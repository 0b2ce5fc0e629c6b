// The silent stand-in and the worker that reconnects the real device.
#include "audio/SoundLink.h"

#include "audio/NullDevice.h"
#include "audio/PcmPlayer.h"

#include <cstring>

namespace svk {

namespace {
// Two formats match when tag, channels, rate, bits and block alignment agree. Other fields are not
// compared.
bool sameFormat(const tWAVEFORMATEX& a, const tWAVEFORMATEX& b) {
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec && a.wBitsPerSample == b.wBitsPerSample &&
           a.nBlockAlign == b.nBlockAlign;
}
} // namespace

SoundLink::SoundLink(TWaveOutPl& player, MakeDevice makeReal, PostToUi post,
                     std::chrono::milliseconds retryEvery)
    : player_(player), makeReal_(std::move(makeReal)), post_(std::move(post)),
      retryEvery_(retryEvery) {
    // Started in the constructor body, once every member the worker reads has been set.
    worker_ = std::thread([this] { run(); });
}

// quit_ is set under the mutex so the worker cannot miss it between its check and its wait. A
// device that was opened but not yet swapped in is closed after the join.
SoundLink::~SoundLink() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
    if (ready_) ready_->close();
}

// The loss callback may fire on any thread, so it only posts to the user-interface thread. The id
// ties the callback to this device: once the player holds another, currentId_ differs and a late
// loss is ignored. nextId_ is atomic because the worker hooks devices too.
uint64_t SoundLink::hook(OutputDevice& device) {
    std::weak_ptr<bool> alive = alive_;
    const uint64_t id = ++nextId_;
    PostToUi post = post_;
    device.onLost = [this, alive, id, post] {
        post([this, alive, id] {
            if (alive.expired() || id != currentId_) return; // a device already replaced
            lost_ = true;
            tick();
        });
    };
    return id;
}

void SoundLink::watch(OutputDevice& device) {
    currentId_ = hook(device);
}

// A currentId_ of 0 makes any loss reported by the device that failed to open count for nothing.
void SoundLink::startedSilent(DeviceResult why) {
    currentId_ = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastFailure_ = why;
    }
    const bool was = sound_;
    sound_ = false;
    search();
    if (was && onChange) onChange(false);
}

// kick_ cuts short the worker's wait between tries.
void SoundLink::reconnectNow() {
    if (sound_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        kick_ = true;
    }
    search();
}

DeviceResult SoundLink::lastFailure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastFailure_;
}

// Snapshots the player's current format for the worker, which reads only wanted_.
void SoundLink::search() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted_ = player_.oWav_WaveFormatEx;
        searching_ = true;
    }
    wake_.notify_all();
}

// The real device went away: the silent device keeps the drill's timing
// until the worker finds the real one again.
void SoundLink::goSilent() {
    currentId_ = 0;
    // The silent device takes over at once, with the player's current format.
    player_.setDevice(std::make_unique<NullDevice>());
    try {
        player_.woOpen();
    } catch (const DeviceOpenError&) {
        // The silent device takes every format; nothing to do without one.
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastFailure_ = DeviceResult::NoDevice;
    }
    sound_ = false;
    search();
    if (onChange) onChange(false);
}

void SoundLink::tick() {
    // A device is swapped only between requests: the one in flight
    // completes on the device that has it.
    if (player_.OnPlay) return;
    // A loss is acted on only here, while no request is in flight. goSilent then starts the
    // search.
    if (lost_) {
        lost_ = false;
        if (sound_) goSilent();
    }
    if (sound_) return;
    std::unique_ptr<OutputDevice> ready;
    tWAVEFORMATEX format{};
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready = std::move(ready_);
        format = readyFormat_;
        id = readyId_;
    }
    if (!ready) {
        // The lesson may have changed its format meanwhile.
        std::lock_guard<std::mutex> lock(mutex_);
        wanted_ = player_.oWav_WaveFormatEx;
        return;
    }
    // The device was opened for a format the lesson has since left. It is closed, and the worker
    // opens again for the new format.
    if (!sameFormat(format, player_.oWav_WaveFormatEx)) {
        ready->close();
        search();
        return;
    }
    // Taking the ready device's hook id makes its later loss count.
    currentId_ = id;
    player_.adoptOpenDevice(std::move(ready));
    sound_ = true;
    if (onChange) onChange(true);
}

// While idle, waits for a search. While searching, retries every retryEvery_ unless kicked
// earlier.
void SoundLink::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!searching_)
            wake_.wait(lock, [this] { return quit_ || searching_; });
        else
            wake_.wait_for(lock, retryEvery_, [this] { return quit_ || kick_; });
        if (quit_) return;
        // A device already waiting for tick() to adopt it stops further tries.
        if (!searching_ || ready_) continue;
        kick_ = false;
        const tWAVEFORMATEX format = wanted_;
        // Unlocked while the device is made and opened, which may block. Meanwhile the
        // user-interface thread can update wanted_ or set kick_.
        lock.unlock();
        std::unique_ptr<OutputDevice> device = makeReal_ ? makeReal_() : nullptr;
        const uint64_t id = device ? hook(*device) : 0;
        const DeviceResult result =
            device ? device->open(format, player_.deviceNotify()) : DeviceResult::NoDriver;
        lock.lock();
        // A failed try only records why. The loop then waits retryEvery_ before the next try.
        if (result != DeviceResult::Ok) {
            lastFailure_ = result;
            continue;
        }
        if (quit_) {
            lock.unlock();
            device->close();
            return;
        }
        // searching_ is cleared so no further try runs. The posted tick() adopts the device once
        // the player is between requests.
        ready_ = std::move(device);
        readyFormat_ = format;
        readyId_ = id;
        searching_ = false;
        std::weak_ptr<bool> alive = alive_;
        post_([this, alive] {
            if (!alive.expired()) tick();
        });
    }
}

} // namespace svk
