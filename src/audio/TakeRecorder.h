// Recording one take of the learner: the input runs from a little before a
// turn is heard until it has captured past the turn's end; the take is then
// cut to the turn, time 0 being the moment the turn's first sample is heard
// from the output, and handed to the user-interface thread. The input's
// samples arrive on its own thread and only ever meet the UI thread under a
// short lock around the captured buffer.
#pragma once
#include "audio/InputDevice.h"
#include "audio/UiQueue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace svk {

using SteadyTime = std::chrono::steady_clock::time_point;

// The take within what an input captured: `captured` begins at input
// position `firstPosition`; position 0 was captured at `positionZero`. The
// take starts at `turnStart` and is `samples` long; what the input did not
// capture (before it opened, after it closed) is silence.
std::vector<int16_t> cutTake(const std::vector<int16_t>& captured, uint64_t firstPosition,
                             SteadyTime positionZero, unsigned rate, SteadyTime turnStart,
                             size_t samples);

// When position 0 of an input was captured, from the capture times its runs
// reported: their median, so one late-stamped run does not move the take.
// False when no run was timed.
bool positionZeroFrom(std::vector<int64_t> estimatesUsec, SteadyTime& zero);

class TakeRecorder {
public:
    using TakeReady = std::function<void(std::vector<int16_t> take)>;

    TakeRecorder(std::unique_ptr<InputDevice> device, PostToUi post);
    ~TakeRecorder();
    TakeRecorder(const TakeRecorder&) = delete;
    TakeRecorder& operator=(const TakeRecorder&) = delete;

    // Opens the input and starts keeping what it captures; a take in
    // progress is dropped.
    InputResult start(unsigned rate, const std::string& source);
    bool active() const { return active_; }
    std::string lastError() const;

    // The turn was heard from `turnStart` for `samples` samples. Once the
    // input has captured past its end (at once if it has), the input is
    // closed and `ready` gets the take on the UI thread.
    void finish(SteadyTime turnStart, size_t samples, TakeReady ready);
    // Cuts the take from what has been captured so far, without waiting
    // (the input stopped delivering, or the wait was too long).
    void finishNow();
    // Drops the take in progress; nothing reaches `ready`.
    void cancel();

private:
    void onRun(const CapturedRun& run); // on the input's thread
    void complete();                    // on the UI thread

    std::unique_ptr<InputDevice> device_;
    PostToUi post_;
    unsigned rate_ = 0;
    bool active_ = false;
    bool waiting_ = false;
    SteadyTime turnStart_{};
    size_t turnSamples_ = 0;
    TakeReady ready_;
    uint64_t generation_ = 0; // UI thread: raised by every start, cancel, completion
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Shared with the input's thread.
    std::mutex mutex_;
    std::vector<int16_t> captured_;
    uint64_t firstPosition_ = 0;
    bool haveFirst_ = false;
    std::vector<int64_t> zeroEstimates_; // usec since the steady clock's epoch
    int64_t capturedUntilUsec_ = 0;      // capture time just past the newest sample
    int64_t waitUntilUsec_ = 0;          // the turn's end, once finish() was called
    bool endPosted_ = false;
    uint64_t runGeneration_ = 0;
};

} // namespace svk
