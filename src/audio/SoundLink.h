// Keeping the lesson's sound: while the real output device cannot play (no
// sound server at start, or the server went away), the player runs on the
// silent device and a worker thread tries the real device again every few
// seconds, or at once when asked. A device the worker opened is swapped in on
// the user-interface thread between two play requests.
#pragma once
#include "audio/OutputDevice.h"
#include "audio/UiQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TWaveOutPl;

namespace svk {

class SoundLink {
public:
    using MakeDevice = std::function<std::unique_ptr<OutputDevice>()>;

    // makeReal: a fresh, unopened real device (called on the worker thread).
    SoundLink(TWaveOutPl& player, MakeDevice makeReal, PostToUi post,
              std::chrono::milliseconds retryEvery = std::chrono::seconds(2));
    ~SoundLink();
    SoundLink(const SoundLink&) = delete;
    SoundLink& operator=(const SoundLink&) = delete;

    // Hooks the loss of the device the player starts with; before its open.
    void watch(OutputDevice& device);
    // The real device could not be opened; the player is on the silent one.
    void startedSilent(DeviceResult why);
    // Tries the real device now (the learner asked for it).
    void reconnectNow();
    // On the user-interface thread, often (a timer): carries out a loss or a
    // reconnection once the player is between two requests.
    void tick();

    bool hasSound() const { return sound_; }
    // Why the last try of the real device failed.
    DeviceResult lastFailure() const;
    // Called on the user-interface thread when the sound goes or comes back.
    std::function<void(bool sound)> onChange;

private:
    // Hooks the device's loss under a fresh id; returns the id.
    uint64_t hook(OutputDevice& device);
    void goSilent();
    void search();
    void run();

    TWaveOutPl& player_;
    MakeDevice makeReal_;
    PostToUi post_;
    std::chrono::milliseconds retryEvery_;
    // Posted tasks hold a weak reference, so none runs after destruction.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // User-interface thread only.
    bool sound_ = true;
    bool lost_ = false;
    uint64_t currentId_ = 0; // hook id of the player's device; 0 for the silent one

    // Shared with the worker.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool searching_ = false;
    bool kick_ = false;
    bool quit_ = false;
    DeviceResult lastFailure_ = DeviceResult::Ok;
    std::unique_ptr<OutputDevice> ready_; // opened by the worker, not yet swapped in
    tWAVEFORMATEX wanted_{};              // the format the player needs
    tWAVEFORMATEX readyFormat_{};
    uint64_t readyId_ = 0;
    std::atomic<uint64_t> nextId_{0};
    std::thread worker_;
};

} // namespace svk
