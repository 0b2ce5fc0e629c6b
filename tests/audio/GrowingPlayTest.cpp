// A sound played while it is still being made: each part goes to the device
// behind the ones before it, the parts join into the whole in order, the
// request completes once after the last part, and a later request drops the
// parts still to come.
#include "FakeDevice.h"
#include "audio/NullDevice.h"
#include "audio/PcmPlayer.h"
#include "audio/UiQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <vector>

using svk::test::FakeDevice;
using svk::test::stereo16;

namespace {

// 0, 1, 2, ... so a part out of place or missing shows.
std::vector<char> counting(size_t n) {
    std::vector<char> v(n);
    std::iota(v.begin(), v.end(), char(0));
    return v;
}

class GrowingPlayTest : public ::testing::Test {
protected:
    GrowingPlayTest() {
        auto dev = std::make_unique<FakeDevice>();
        device = dev.get();
        player = std::make_unique<TWaveOutPl>(
            [this](int code) {
                completions.push_back(code);
                return 1;
            },
            std::move(dev));
        player->setPostToUi(ui.poster());
        player->installRecording(stereo16(), svk::SampleBuffer(4000));
        player->woOpen();
    }
    // What the device was given, joined in queue order.
    std::vector<char> heard() const {
        std::vector<char> all;
        for (const auto& w : device->written)
            all.insert(all.end(), w.data, w.data + w.bytes);
        return all;
    }

    svk::UiQueue ui;
    FakeDevice* device = nullptr;
    std::unique_ptr<TWaveOutPl> player;
    std::vector<int> completions;
    std::vector<char> sound = counting(1200);
};

} // namespace

TEST_F(GrowingPlayTest, PartsQueueBehindEachOtherAndCompleteOnceAfterTheLast) {
    player->PlayGrowingWav(sound.data(), 400, 0x31);
    ui.runPending();
    ASSERT_EQ(1u, device->written.size());
    player->GrowOptionWav(900, false);
    ui.runPending();
    // Queued while the first still plays: no gap between them.
    EXPECT_EQ(2u, device->queued.size());
    ASSERT_TRUE(device->finishFront());
    ui.runPending();
    EXPECT_TRUE(completions.empty()) << "a part is not the end of the sound";
    EXPECT_TRUE(player->OnPlay);
    player->GrowOptionWav(1200, true);
    ui.runPending();
    while (device->finishFront())
        ui.runPending();
    EXPECT_EQ(sound, heard());
    EXPECT_EQ(std::vector<int>{0x31}, completions);
    EXPECT_FALSE(player->OnPlay);
}

TEST_F(GrowingPlayTest, PartsThatFallBehindAreWaitedForAndTheEndStillCompletes) {
    // The device plays dry before the next part, and again before the word
    // that no more will come.
    player->PlayGrowingWav(sound.data(), 400, 7);
    ui.runPending();
    ASSERT_TRUE(device->finishFront());
    player->GrowOptionWav(1200, false);
    ui.runPending();
    ASSERT_TRUE(device->finishFront());
    ui.runPending();
    EXPECT_TRUE(completions.empty());
    player->GrowOptionWav(1200, true);
    ui.runPending();
    EXPECT_EQ(sound, heard());
    EXPECT_EQ(std::vector<int>{7}, completions);
}

TEST_F(GrowingPlayTest, ALaterRequestOrStopDropsThePartsStillToCome) {
    std::vector<char> other(300, 9);
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        device->written.clear();
        completions.clear();
        player->PlayGrowingWav(sound.data(), 400, 1);
        player->GrowOptionWav(800, false); // not yet queued when cut
        if (stop) {
            player->woStop();
        } else {
            player->SetOptionWav(other.data(), uint32_t(other.size()));
            player->PlayOptionWav(2, false);
        }
        player->GrowOptionWav(1200, true);
        ui.runPending();
        while (device->finishFront())
            ui.runPending();
        ASSERT_EQ(stop ? 0u : 1u, device->written.size());
        if (!stop) {
            EXPECT_EQ(other.data(), device->written[0].data);
        }
        EXPECT_EQ(stop ? std::vector<int>{} : std::vector<int>{2}, completions);
    }
}

TEST(GrowingPlayNullDevice, AStillGrowingSoundIsHeardWholeInOrderWithoutAGap) {
    // The silent device in real time; parts are handed on while the first
    // plays, as the stretcher's worker hands them.
    class Recording : public svk::NullDevice {
    public:
        void write(wavehdr_tag* block) override {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (writes > 0 && outstanding == 0) ++gaps;
                ++writes;
                ++outstanding;
                bytes.insert(bytes.end(), block->lpData, block->lpData + block->dwBufferLength);
            }
            NullDevice::write(block);
        }
        std::mutex mutex;
        std::vector<char> bytes;
        int writes = 0, outstanding = 0, gaps = 0;
    };
    auto dev = std::make_unique<Recording>();
    Recording* device = dev.get();
    svk::UiQueue ui;
    std::atomic<int> done{0};
    TWaveOutPl player([&](int) { return ++done; }, std::move(dev));
    player.setPostToUi(ui.poster());
    const tWAVEFORMATEX format = stereo16(); // 88 200 bytes a second
    player.installRecording(format, svk::SampleBuffer(16));
    player.woOpen();
    // Counts the blocks back from the device beside the player's own handler.
    player.onDeviceEvent = [&](wavehdr_tag* b) {
        {
            std::lock_guard<std::mutex> lock(device->mutex);
            --device->outstanding;
        }
        player.woNotify(b);
    };
    const std::vector<char> sound = counting(88200 / 2); // half a second
    player.PlayGrowingWav(sound.data(), 8820, 5);        // the first 50 ms
    ui.runPending();
    for (uint32_t ready : {17640u, 30000u, uint32_t(sound.size())}) {
        player.GrowOptionWav(ready, ready == sound.size());
        ui.runPending();
    }
    while (done == 0)
        ui.waitAndRun(std::chrono::milliseconds(5));
    player.woClose();
    std::lock_guard<std::mutex> lock(device->mutex);
    EXPECT_EQ(sound, device->bytes);
    EXPECT_EQ(0, device->gaps);
    EXPECT_EQ(1, done.load());
}
