// The take recorder: the input's runs kept in one buffer, the turn cut out
// once the input has captured past the turn's end.
#include "audio/TakeRecorder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace svk {

namespace {

// Steady-clock time as a count of microseconds, the unit of every stored time in the recorder.
int64_t usecOf(SteadyTime t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

} // namespace

// Always returns exactly `samples` samples; parts the buffer does not cover stay zero. Example: at
// rate 48000, a turnStart 1.5 s after positionZero gives startPosition 72000. With firstPosition
// 2000, the take starts at captured[70000].
std::vector<int16_t> cutTake(const std::vector<int16_t>& captured, uint64_t firstPosition,
                             SteadyTime positionZero, unsigned rate, SteadyTime turnStart,
                             size_t samples) {
    std::vector<int16_t> take(samples, 0);
    if (rate == 0 || captured.empty()) return take;
    // The input position heard at the turn's start, to the nearest sample.
    const double offsetUsec = double(usecOf(turnStart) - usecOf(positionZero));
    const int64_t startPosition = int64_t(std::llround(offsetUsec * rate / 1e6));
    const int64_t first = startPosition - int64_t(firstPosition); // index into captured
    for (size_t i = 0; i < samples; ++i) {
        const int64_t at = first + int64_t(i);
        if (at < 0) continue;
        if (at >= int64_t(captured.size())) break;
        take[i] = captured[size_t(at)];
    }
    return take;
}

// Takes its argument by value because nth_element reorders it. The middle element is the median
// (the upper one for an even count), so a few late-stamped runs do not move the zero.
bool positionZeroFrom(std::vector<int64_t> estimatesUsec, SteadyTime& zero) {
    if (estimatesUsec.empty()) return false;
    const auto middle = estimatesUsec.begin() + std::ptrdiff_t(estimatesUsec.size() / 2);
    std::nth_element(estimatesUsec.begin(), middle, estimatesUsec.end());
    zero = SteadyTime(std::chrono::microseconds(*middle));
    return true;
}

TakeRecorder::TakeRecorder(std::unique_ptr<InputDevice> device, PostToUi post)
    : device_(std::move(device)), post_(std::move(post)) {}

TakeRecorder::~TakeRecorder() {
    cancelAll();
}

InputResult TakeRecorder::start(unsigned rate, const std::string& source) {
    // With the same rate and input while still open, the running capture and its buffer carry over
    // to this take.
    if (open_ && rate == rate_ && source == source_) {
        active_ = true;
        return InputResult::Ok;
    }
    cancelAll();
    rate_ = rate;
    source_ = source;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        captured_.clear();
        // Room for about 30 seconds of samples, so appending rarely reallocates.
        captured_.reserve(size_t(rate) * 30);
        haveFirst_ = false;
        firstPosition_ = 0;
        zeroEstimates_.clear();
        capturedUntilUsec_ = 0;
        waitUntilUsec_ = 0;
        endPosted_ = false;
        // onRun runs on the input's thread. It stamps its posted task with this copy, taken under
        // the mutex, rather than reading generation_ itself.
        runGeneration_ = generation_;
    }
    const InputResult r =
        device_->open(rate, source, [this](const CapturedRun& run) { onRun(run); });
    // On failure open_ stays false, so finish() and the close checks see no input.
    open_ = active_ = r == InputResult::Ok;
    return r;
}

std::string TakeRecorder::lastError() const {
    return device_->lastError();
}

void TakeRecorder::onRun(const CapturedRun& run) {
    std::lock_guard<std::mutex> lock(mutex_);
    // All indices into captured_ are relative to the first run's position.
    if (!haveFirst_) {
        firstPosition_ = run.position;
        haveFirst_ = true;
    }
    // Runs are continuous; a run that overlaps or skips is placed by its position.
    const uint64_t end = firstPosition_ + captured_.size();
    if (run.position > end) captured_.resize(captured_.size() + size_t(run.position - end), 0);
    // Example: with firstPosition 100 and 50 samples held, the end is 150. A run at 140 of 20
    // samples skips its first 10. A run at 160 first pads 10 zeros. A run wholly before the end
    // adds nothing.
    if (run.position + run.count > firstPosition_ + captured_.size()) {
        const size_t skip = size_t(firstPosition_ + captured_.size() - run.position);
        captured_.insert(captured_.end(), run.samples + skip, run.samples + run.count);
    }
    if (run.timed && rate_ > 0) {
        const int64_t at = usecOf(run.capturedAt);
        // Each timed run gives one estimate of when position zero was captured: its capture time
        // minus the duration of its position.
        const int64_t zero = at - int64_t(run.position * 1000000 / rate_);
        zeroEstimates_.push_back(zero);
        capturedUntilUsec_ = at + int64_t(run.count * 1000000 / rate_);
    }
    // Only one completion is posted per armed wait. endPosted_ blocks further posts until
    // armWaitLocked rearms.
    if (waitUntilUsec_ != 0 && !endPosted_ && capturedUntilUsec_ >= waitUntilUsec_) {
        endPosted_ = true;
        const uint64_t gen = runGeneration_;
        std::weak_ptr<bool> alive = alive_;
        post_([this, alive, gen] {
            if (alive.expired() || gen != generation_) return;
            completeDue(0);
        });
    }
}

// Waits for the oldest waiting take's end (mutex held).
void TakeRecorder::armWaitLocked() {
    // A wait of zero means no wait, so a real end is stored as at least 1.
    waitUntilUsec_ = cuts_.empty() ? 0 : std::max<int64_t>(cuts_.front().endUsec, 1);
    endPosted_ = false;
}

void TakeRecorder::finish(SteadyTime turnStart, size_t samples, TakeReady ready) {
    // Only a take in progress can be finished. A second finish without a start does nothing.
    if (!active_) return;
    active_ = false;
    // Example: 48000 samples at 48000 Hz end 1,000,000 us after turnStart.
    const int64_t end = usecOf(turnStart) + (rate_ ? int64_t(samples * 1000000 / rate_) : 0);
    cuts_.push_back({turnStart, samples, end, std::move(ready)});
    bool now = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!endPosted_) armWaitLocked();
        // Already captured past the end, or an input that cannot tell when
        // it captured: cut what there is.
        now = capturedUntilUsec_ >= cuts_.front().endUsec ||
              (zeroEstimates_.empty() && !captured_.empty());
    }
    if (now) completeDue(0);
}

// Every waiting take is cut at once from what has been captured so far.
void TakeRecorder::finishNow() {
    completeDue(std::numeric_limits<int64_t>::max());
}

// Also cuts every take whose end lies more than grace before now, even if the input never captured
// that far.
void TakeRecorder::finishOverdue(std::chrono::milliseconds grace) {
    completeDue(usecOf(std::chrono::steady_clock::now()) -
                std::chrono::duration_cast<std::chrono::microseconds>(grace).count());
}

// Hands over every waiting take the input has captured past (or that is
// overdue), then closes the input if nothing else needs it.
void TakeRecorder::completeDue(int64_t overdueUsec) {
    std::vector<std::pair<TakeReady, std::vector<int16_t>>> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        SteadyTime zero{};
        const bool timed = positionZeroFrom(zeroEstimates_, zero);
        // With untimed input every waiting take goes out, as silence of its length.
        while (!cuts_.empty() && (!timed || capturedUntilUsec_ >= cuts_.front().endUsec ||
                                  cuts_.front().endUsec < overdueUsec)) {
            Cut c = std::move(cuts_.front());
            cuts_.pop_front();
            std::vector<int16_t> take =
                timed ? cutTake(captured_, firstPosition_, zero, rate_, c.start, c.samples)
                      : std::vector<int16_t>(c.samples, 0);
            done.emplace_back(std::move(c.ready), std::move(take));
        }
        armWaitLocked(); // the next waiting take is not due yet
    }
    // The close is posted rather than done here, so a ready callback below can call start with the
    // same input and keep it open. The posted task checks idleness again.
    closeLaterIfIdle();
    // The callbacks run after the mutex is released, so onRun is not held up while they work.
    for (auto& [ready, take] : done)
        if (ready) ready(std::move(take));
}

void TakeRecorder::closeIfIdle() {
    if (!open_ || active_ || !cuts_.empty()) return;
    device_->close(); // no run arrives after this
    open_ = false;
    // Tasks posted under the old generation, from onRun or closeLaterIfIdle, now return without
    // effect.
    ++generation_;
    std::lock_guard<std::mutex> lock(mutex_);
    captured_.clear();
    zeroEstimates_.clear();
    haveFirst_ = false;
    capturedUntilUsec_ = 0;
    waitUntilUsec_ = 0;
}

void TakeRecorder::cancel() {
    active_ = false;
    closeLaterIfIdle();
}

void TakeRecorder::closeLaterIfIdle() {
    if (!open_ || active_ || !cuts_.empty()) return;
    const uint64_t gen = generation_;
    std::weak_ptr<bool> alive = alive_;
    post_([this, alive, gen] {
        if (alive.expired() || gen != generation_) return;
        closeIfIdle();
    });
}

void TakeRecorder::cancelAll() {
    active_ = false;
    // Waiting takes are dropped without their callbacks being called.
    cuts_.clear();
    closeIfIdle();
}

} // namespace svk
