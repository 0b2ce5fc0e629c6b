// The silent device keeps real time: a block is done after its duration,
// queued blocks follow one another, and a reset returns them at once.
#include "audio/NullDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The done handler runs on the device's own thread, so the list and thread id are read and written
// under the mutex.
struct Log {
    std::mutex mutex;
    std::vector<std::pair<wavehdr_tag*, Clock::time_point>> done;
    std::thread::id thread;
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return done.size();
    }
};

} // namespace

TEST(NullDevice, BlocksTakeTheirDurationInQueueOrder) {
    tWAVEFORMATEX f;
    // At 40 000 bytes a second, block a (1000 bytes) takes 25 ms and b (2000 bytes) 50 ms, so b is
    // done no sooner than 75 ms in.
    f.nAvgBytesPerSec = 40000; // 1000 bytes = 25 ms
    f.nBlockAlign = 4;
    svk::NullDevice device;
    Log log;
    ASSERT_EQ(DeviceResult::Ok, device.open(f, [&](wavehdr_tag* b) {
        std::lock_guard<std::mutex> lock(log.mutex);
        log.done.push_back({b, Clock::now()});
        log.thread = std::this_thread::get_id();
    }));
    wavehdr_tag a, b;
    a.dwBufferLength = 1000;
    b.dwBufferLength = 2000;
    const auto t0 = Clock::now();
    device.write(&a);
    device.write(&b);
    // Waits up to 300 polls of 2 ms, about 0.6 s, for both blocks.
    for (int i = 0; i < 300 && log.count() < 2; ++i)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(2u, log.count());
    EXPECT_EQ(&a, log.done[0].first);
    EXPECT_EQ(&b, log.done[1].first);
    EXPECT_GE(log.done[0].second - t0, 25ms);
    EXPECT_GE(log.done[1].second - t0, 75ms);
    // The handler ran on a thread other than the test's.
    EXPECT_NE(std::this_thread::get_id(), log.thread);

    wavehdr_tag longBlock;
    longBlock.dwBufferLength = 400000; // 10 s
    device.write(&longBlock);
    // Reset hands the 10 s block back at once instead of after its duration.
    device.reset();
    EXPECT_EQ(3u, log.count()) << "reset returns the queued block before it returns";
    EXPECT_EQ(&longBlock, log.done[2].first);
    device.close();
}
