// The take-offset probe: output, input and a paced pipe feeder on one clock.
#include "TakeProbe.h"

#include "audio/PcmPlayer.h"
#include "audio/PulseDevice.h"
#include "audio/PulseInputDevice.h"
#include "audio/TakeRecorder.h"
#include "audio/UiQueue.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace svk::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int16_t kClick = 20000;
constexpr int kChunkMs = 5;
constexpr int kClickEveryChunks = 37; // 185 ms: no fixed phase with the 5 ms chunks' grid

// Feeds the pipe in real time, about 5 ms per write. A click is the last sample of
// its write: the pipe source takes each write as captured up to the moment it
// reads it, so the click's capture time is the moment of its write.
class ClickFeeder {
public:
    ClickFeeder(const std::string& path, unsigned rate) : rate_(rate) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~ClickFeeder() { stop(); }
    bool ok() const { return fd_ >= 0; }
    void stop() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::vector<Clock::time_point> clicks() {
        std::lock_guard<std::mutex> lock(mutex_);
        return clicks_;
    }

private:
    void run() {
        const size_t perChunk = rate_ * kChunkMs / 1000;
        std::vector<int16_t> quiet(perChunk, 0), click(perChunk, 0);
        click.back() = kClick;
        const auto t0 = Clock::now();
        for (long k = 0; !quit_; ++k) {
            // Paced by the samples written, so the feed runs at the rate itself.
            std::this_thread::sleep_until(
                t0 + std::chrono::microseconds(int64_t(k) * int64_t(perChunk) * 1000000 / rate_));
            const bool isClick = k % kClickEveryChunks == kClickEveryChunks - 1;
            const auto& chunk = isClick ? click : quiet;
            const auto at = Clock::now();
            const ssize_t n = ::write(fd_, chunk.data(), chunk.size() * 2);
            if (n != ssize_t(chunk.size() * 2)) break;
            if (isClick) {
                std::lock_guard<std::mutex> lock(mutex_);
                clicks_.push_back(at);
            }
        }
    }

    unsigned rate_;
    int fd_ = -1;
    std::atomic<bool> quit_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Clock::time_point> clicks_;
};

} // namespace

TakeProbeResult probeTakeOffset(PulseRig& rig, unsigned rate, double turnSeconds) {
    TakeProbeResult r;
    UiQueue ui;
    TakeRecorder recorder(std::make_unique<PulseInputDevice>(), ui.poster());
    if (recorder.start(rate, "") != InputResult::Ok) {
        r.why = "the input did not open: " + recorder.lastError();
        return r;
    }
    ClickFeeder feeder(rig.pipePath(), rate);
    if (!feeder.ok()) {
        r.why = "the pipe source's fifo did not open";
        return r;
    }

    // The turn goes through the player as the drill's sounds do; its heard
    // moment is asked in the completion, where the app's take ends.
    bool done = false, placed = false;
    Clock::time_point heard;
    TWaveOutPl player(
        [&](int) {
            done = true;
            return 1;
        },
        std::make_unique<PulseDevice>());
    player.setPostToUi(ui.poster());
    tWAVEFORMATEX f;
    f.wFormatTag = 1;
    f.nChannels = 2;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = rate * 4;
    player.installRecording(f, SampleBuffer(4));
    try {
        player.woOpen();
    } catch (const std::exception& e) {
        r.why = std::string("the output did not open: ") + e.what();
        return r;
    }
    const size_t turnSamples = size_t(std::lround(turnSeconds * rate));
    std::vector<char> silence(turnSamples * 4, 0);
    // Some clicks go by before the turn, so the take's start is not at the
    // input's first sample.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    player.SetOptionWav(silence.data(), uint32_t(silence.size()));
    player.PlayOptionWav(1, false);
    const auto giveUp = Clock::now() + std::chrono::seconds(20) +
                        std::chrono::milliseconds(long(turnSeconds * 1000));
    while (!done && Clock::now() < giveUp)
        ui.waitAndRun(std::chrono::milliseconds(2));
    if (done) placed = player.requestHeardAt(heard);
    if (!done || !placed) {
        player.woClose();
        r.why = done ? "the output could not tell when the turn was heard" : "the turn did not end";
        return r;
    }
    bool ready = false;
    recorder.finish(heard, turnSamples, [&](std::vector<int16_t> take) {
        r.take = std::move(take);
        ready = true;
    });
    for (int i = 0; i < 200 && !ready; ++i)
        ui.waitAndRun(std::chrono::milliseconds(10));
    if (!ready) recorder.finishNow();
    feeder.stop();
    player.woClose();
    if (!ready && r.take.empty()) {
        r.why = "the take was not handed over";
        return r;
    }

    // Every click fed while the turn was heard, at least 10 ms inside it.
    std::vector<long> found;
    for (size_t i = 0; i < r.take.size(); ++i)
        if (r.take[i] == kClick) found.push_back(long(i));
    for (const auto& c : feeder.clicks()) {
        const double expected = std::chrono::duration<double>(c - heard).count() * rate; // samples
        if (expected < 0.01 * rate || expected > double(turnSamples) - 0.01 * rate) continue;
        long best = -1;
        for (long p : found)
            if (best < 0 || std::fabs(p - expected) < std::fabs(best - expected)) best = p;
        if (best < 0 || std::fabs(best - expected) > 0.09 * rate) {
            r.missing.push_back(long(expected));
            continue;
        }
        r.errorsMs.push_back((best - expected) * 1000.0 / rate);
    }
    r.ok = !r.errorsMs.empty();
    if (!r.ok) r.why = "no click of the feed landed in the take";
    return r;
}

} // namespace svk::test
