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
#include <deque>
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

    // Begins a take: opens the input, or goes on with it when it is open
    // already at that rate and source (a turn right after another, or an
    // input opened ahead of its turn), so no sample between them is lost.
    InputResult start(unsigned rate, const std::string& source);
    // A take is in progress: started, neither finished nor cancelled.
    bool active() const { return active_; }
    bool inputOpen() const { return open_; }
    std::string lastError() const;

    // The take in progress was a turn heard from `turnStart` for `samples`
    // samples. Once the input has captured past its end (at once if it has),
    // `ready` gets the take on the UI thread; the input closes when no take
    // is in progress or waiting.
    void finish(SteadyTime turnStart, size_t samples, TakeReady ready);
    // Cuts every waiting take from what has been captured so far, without
    // waiting (the input stopped delivering, or the wait was too long).
    void finishNow();
    // The same for the takes whose turn ended more than `grace` ago.
    void finishOverdue(std::chrono::milliseconds grace);
    // Drops the take in progress; takes already finished still come. An
    // input no take needs any more closes once the UI thread is back in its
    // loop, so a take begun right away goes on with it.
    void cancel();
    // Drops everything and closes the input; nothing more reaches `ready`.
    void cancelAll();

private:
    struct Cut {
        SteadyTime start;
        size_t samples;
        int64_t endUsec;
        TakeReady ready;
    };
    void onRun(const CapturedRun& run); // on the input's thread
    // On the UI thread: hands over the takes captured past their end, and
    // those that ended before `overdueUsec` whatever was captured.
    void completeDue(int64_t overdueUsec);
    void armWaitLocked();
    void closeIfIdle();
    void closeLaterIfIdle();

    std::unique_ptr<InputDevice> device_;
    PostToUi post_;
    unsigned rate_ = 0;
    std::string source_;
    bool open_ = false;
    bool active_ = false;
    std::deque<Cut> cuts_;    // finished takes waiting for their samples, oldest first
    uint64_t generation_ = 0; // UI thread: raised when the input is closed
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Shared with the input's thread.
    std::mutex mutex_;
    std::vector<int16_t> captured_;
    uint64_t firstPosition_ = 0;
    bool haveFirst_ = false;
    std::vector<int64_t> zeroEstimates_; // usec since the steady clock's epoch
    int64_t capturedUntilUsec_ = 0;      // capture time just past the newest sample
    int64_t waitUntilUsec_ = 0;          // the oldest waiting take's end; 0: none
    bool endPosted_ = false;
    uint64_t runGeneration_ = 0;
};

} // namespace svk
