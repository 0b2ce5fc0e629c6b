// A take through the pipe source and the sound-server input (see PipeTake.h).
#include "PipeTake.h"

#include "audio/PulseInputDevice.h"
#include "audio/TakeRecorder.h"
#include "audio/UiQueue.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace svk::test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChunkMs = 5;

} // namespace

PipeTake recordThroughPipe(PulseRig& rig, unsigned rate, const std::vector<int16_t>& sound,
                           double seconds) {
    PipeTake r;
    UiQueue ui;
    TakeRecorder recorder(std::make_unique<PulseInputDevice>(), ui.poster());
    if (recorder.start(rate, "") != InputResult::Ok) {
        r.why = "the input did not open: " + recorder.lastError();
        return r;
    }
    const int fd = ::open(rig.pipePath().c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        r.why = "the pipe source's fifo did not open";
        return r;
    }
    // 0.3 s of silence before the sound, so the input runs when it comes;
    // silence after it until the take is over, and a little beyond.
    const size_t perChunk = rate * kChunkMs / 1000;
    const size_t lead = rate * 3 / 10;
    const size_t total = lead + size_t(std::lround((seconds + 0.3) * rate));
    Clock::time_point firstSample{};
    std::atomic<bool> failed{false}, fed{false};
    std::thread feeder([&] {
        std::vector<int16_t> chunk(perChunk);
        const auto t0 = Clock::now();
        for (size_t at = 0; at < total; at += perChunk) {
            // Paced by the samples written, so the feed runs at the rate itself.
            std::this_thread::sleep_until(t0 +
                                          std::chrono::microseconds(int64_t(at) * 1000000 / rate));
            for (size_t k = 0; k < perChunk; ++k) {
                const size_t i = at + k;
                chunk[k] = i >= lead && i - lead < sound.size() ? sound[i - lead] : 0;
            }
            const auto now = Clock::now();
            if (::write(fd, chunk.data(), chunk.size() * 2) != ssize_t(chunk.size() * 2)) {
                failed = true;
                break;
            }
            // The pipe source takes a write as captured up to the moment it
            // reads it: its last sample is the moment of the write.
            if (at <= lead && lead < at + perChunk)
                firstSample =
                    now - std::chrono::microseconds(int64_t(at + perChunk - lead) * 1000000 / rate);
        }
        fed = true;
    });
    while (!fed)
        ui.waitAndRun(std::chrono::milliseconds(2));
    feeder.join();
    ::close(fd);
    if (failed) {
        r.why = "the pipe source stopped taking the sound";
        recorder.cancel();
        return r;
    }
    bool ready = false;
    recorder.finish(firstSample, size_t(std::lround(seconds * rate)),
                    [&](std::vector<int16_t> take) {
                        r.take = std::move(take);
                        ready = true;
                    });
    for (int i = 0; i < 300 && !ready; ++i)
        ui.waitAndRun(std::chrono::milliseconds(10));
    if (!ready) {
        recorder.finishNow();
        ui.waitAndRun(std::chrono::milliseconds(10));
    }
    r.ok = !r.take.empty();
    if (!r.ok) r.why = "the take was not handed over";
    return r;
}

} // namespace svk::test
