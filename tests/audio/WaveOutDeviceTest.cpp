// The waveOut device against a fake of the system's waveOut functions whose
// done reports come from a callback thread of its own, as the system's do:
// block-to-header mapping, the hand-over to the device's notifier, reset,
// refused writes, open results, and the player on top of it.
#include "audio/WaveOutDevice.h"
#include "FakeDevice.h"
#include "audio/PcmPlayer.h"
#include "audio/UiQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kStillPlaying = 33; // WAVERR_STILLPLAYING
constexpr int kUnprepared = 34;   // WAVERR_UNPREPARED

using svk::test::stereo16;

// The system side: headers, a play queue the test advances, and a callback
// thread that delivers WOM_DONE. Any waveOut call made from inside a callback
// is counted as a fault.
class FakeWaveOut : public svk::WaveOutApi {
public:
    struct Header {
        const char* data = nullptr;
        uint32_t length = 0;
        bool prepared = false;
        bool queued = false;
    };

    struct State {
        std::mutex mutex;
        std::deque<Header*> playing;
        std::vector<std::pair<const char*, uint32_t>> written;
        std::set<Header*> live;
        int openResult = 0;
        int writeResult = 0;
        bool returnOnReset = true;
        int resets = 0, closes = 0, callsFromCallback = 0;
        std::thread::id callbackThread;
        std::atomic<bool> inCallback{false};
    };

    std::vector<svk::WaveOutFormat> opened;

    explicit FakeWaveOut(std::shared_ptr<State> state) : s_(std::move(state)) {
        thread_ = std::thread([this] { runCallbacks(); });
        s_->callbackThread = thread_.get_id();
    }
    ~FakeWaveOut() override {
        {
            std::lock_guard<std::mutex> lock(cbMutex_);
            quit_ = true;
        }
        cbWake_.notify_all();
        thread_.join();
        std::lock_guard<std::mutex> lock(s_->mutex);
        EXPECT_TRUE(s_->live.empty()) << "native headers leaked";
    }

    int open(const svk::WaveOutFormat& format, DoneHandler done, void* context) override {
        check();
        opened.push_back(format);
        done_ = done;
        context_ = context;
        return s_->openResult;
    }
    void* newHeader() override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        auto* h = new Header;
        s_->live.insert(h);
        return h;
    }
    void deleteHeader(void* header) override {
        auto* h = static_cast<Header*>(header);
        std::lock_guard<std::mutex> lock(s_->mutex);
        EXPECT_FALSE(h->queued) << "header freed while the system holds it";
        s_->live.erase(h);
        delete h;
    }
    int prepare(void* header, const char* data, uint32_t length) override {
        check();
        auto* h = static_cast<Header*>(header);
        std::lock_guard<std::mutex> lock(s_->mutex);
        EXPECT_FALSE(h->prepared) << "prepared twice without unprepare";
        *h = Header{data, length, true, false};
        return 0;
    }
    int write(void* header) override {
        check();
        auto* h = static_cast<Header*>(header);
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (!h->prepared) return kUnprepared;
        if (s_->writeResult != 0) return s_->writeResult;
        h->queued = true;
        s_->playing.push_back(h);
        s_->written.emplace_back(h->data, h->length);
        return 0;
    }
    int reset() override {
        check();
        std::deque<Header*> returned;
        {
            std::lock_guard<std::mutex> lock(s_->mutex);
            ++s_->resets;
            if (s_->returnOnReset) returned.swap(s_->playing);
        }
        // The system returns them later, on its own thread.
        for (Header* h : returned)
            deliver(h, 20ms);
        return 0;
    }
    int unprepare(void* header) override {
        check();
        auto* h = static_cast<Header*>(header);
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (h->queued) return kStillPlaying;
        h->prepared = false;
        return 0;
    }
    int close() override {
        check();
        std::lock_guard<std::mutex> lock(s_->mutex);
        ++s_->closes;
        EXPECT_TRUE(s_->playing.empty()) << "closed with blocks still queued";
        return 0;
    }

    // The front block has played to its end.
    bool finishFront() {
        Header* h;
        {
            std::lock_guard<std::mutex> lock(s_->mutex);
            if (s_->playing.empty()) return false;
            h = s_->playing.front();
            s_->playing.pop_front();
        }
        deliver(h, 0ms);
        return true;
    }

private:
    void check() {
        if (s_->inCallback && std::this_thread::get_id() == s_->callbackThread) {
            std::lock_guard<std::mutex> lock(s_->mutex);
            ++s_->callsFromCallback;
        }
    }
    void deliver(Header* h, std::chrono::milliseconds delay) {
        {
            std::lock_guard<std::mutex> lock(cbMutex_);
            pending_.push_back({h, std::chrono::steady_clock::now() + delay});
        }
        cbWake_.notify_all();
    }
    void runCallbacks() {
        std::unique_lock<std::mutex> lock(cbMutex_);
        while (!quit_ || !pending_.empty()) {
            if (pending_.empty()) {
                cbWake_.wait(lock);
                continue;
            }
            auto [h, at] = pending_.front();
            if (cbWake_.wait_until(lock, at, [&] { return false; })) continue;
            pending_.pop_front();
            lock.unlock();
            {
                std::lock_guard<std::mutex> slock(s_->mutex);
                h->queued = false;
            }
            s_->inCallback = true;
            done_(context_, h);
            s_->inCallback = false;
            lock.lock();
        }
    }

    std::shared_ptr<State> s_;
    DoneHandler done_ = nullptr;
    void* context_ = nullptr;
    std::mutex cbMutex_;
    std::condition_variable cbWake_;
    std::deque<std::pair<Header*, std::chrono::steady_clock::time_point>> pending_;
    bool quit_ = false;
    std::thread thread_;
};

// What the device forwards: blocks with their event and thread.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<wavehdr_tag*> blocks;
    std::set<std::thread::id> threads;

    OutputDevice::Notify notify() {
        return [this](wavehdr_tag* block) {
            std::lock_guard<std::mutex> lock(mutex);
            blocks.push_back(block);
            threads.insert(std::this_thread::get_id());
            changed.notify_all();
        };
    }
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return blocks.size() >= n; });
    }
    std::vector<wavehdr_tag*> got() {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks;
    }
};

class WaveOutDeviceTest : public ::testing::Test {
protected:
    WaveOutDeviceTest() {
        auto api = std::make_unique<FakeWaveOut>(state);
        fake = api.get();
        device = std::make_unique<svk::WaveOutDevice>(std::move(api), 300ms);
    }

    wavehdr_tag block(const std::vector<char>& samples) {
        wavehdr_tag b;
        b.lpData = samples.data();
        b.dwBufferLength = uint32_t(samples.size());
        return b;
    }

    // Declared before the device, so they outlive it.
    std::shared_ptr<FakeWaveOut::State> state = std::make_shared<FakeWaveOut::State>();
    Received received;
    std::vector<char> a = std::vector<char>(400, 1), b = std::vector<char>(800, 2);
    FakeWaveOut* fake = nullptr;
    std::unique_ptr<svk::WaveOutDevice> device;
};

} // namespace

TEST_F(WaveOutDeviceTest, PlayedBlocksComeBackInOrderOnTheNotifierThread) {
    ASSERT_EQ(DeviceResult::Ok, device->open(stereo16(), received.notify()));
    wavehdr_tag first = block(a), second = block(b);
    device->prepare(&first);
    device->prepare(&second);
    device->write(&first);
    device->write(&second);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        ASSERT_EQ(2u, state->written.size());
        EXPECT_EQ(a.data(), state->written[0].first); // in place, not copied
        EXPECT_EQ(400u, state->written[0].second);
        EXPECT_EQ(b.data(), state->written[1].first);
    }
    ASSERT_TRUE(fake->finishFront());
    ASSERT_TRUE(fake->finishFront());
    ASSERT_TRUE(received.waitFor(2));
    EXPECT_EQ((std::vector<wavehdr_tag*>{&first, &second}), received.got());
    EXPECT_EQ(0u, received.threads.count(std::this_thread::get_id()));
    EXPECT_EQ(0u, received.threads.count(state->callbackThread))
        << "forwarded from inside the system's callback";

    // The same block plays again once it is back, prepared afresh after an
    // unprepare, and again without one.
    device->unprepare(&first);
    device->write(&first);
    ASSERT_TRUE(fake->finishFront());
    ASSERT_TRUE(received.waitFor(3));
    device->write(&first);
    ASSERT_TRUE(fake->finishFront());
    ASSERT_TRUE(received.waitFor(4));
    device->close();
    EXPECT_EQ(0, state->callsFromCallback);
}

TEST_F(WaveOutDeviceTest, ResetReturnsEveryQueuedBlockBeforeItReturns) {
    ASSERT_EQ(DeviceResult::Ok, device->open(stereo16(), received.notify()));
    wavehdr_tag first = block(a), second = block(b);
    device->write(&first); // not prepared by the caller: the device prepares it
    device->write(&second);
    device->reset(); // the fake returns them 20 ms later, from its own thread
    auto got = received.got();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(&first, got[0]);
    EXPECT_EQ(&second, got[1]);

    // Reset with nothing queued returns at once with nothing to report.
    device->reset();
    EXPECT_EQ(2u, received.got().size());
    device->close();
    EXPECT_EQ(0, state->callsFromCallback);
}

TEST_F(WaveOutDeviceTest, BlockTheSystemKeepsAfterResetIsGivenBackAndPlaysAgain) {
    state->returnOnReset = false;
    ASSERT_EQ(DeviceResult::Ok, device->open(stereo16(), received.notify()));
    wavehdr_tag only = block(a);
    device->write(&only);
    device->reset(); // waits 300 ms, then gives the block back itself
    EXPECT_EQ(std::vector<wavehdr_tag*>{&only}, received.got());
    // The driver reports it after all: not a second completion.
    ASSERT_TRUE(fake->finishFront());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(1u, received.got().size());
    // The block plays again.
    state->returnOnReset = true;
    device->write(&only);
    ASSERT_TRUE(fake->finishFront());
    ASSERT_TRUE(received.waitFor(2));
    EXPECT_EQ((std::vector<wavehdr_tag*>{&only, &only}), received.got());
    device->close();
}

TEST_F(WaveOutDeviceTest, RefusedWriteCompletesOnceFromTheNotifierNotTheCaller) {
    state->writeResult = 1;
    wavehdr_tag only = block(a);
    // The caller writes under a lock that the notification also takes, as
    // the player does: a completion from inside write() would deadlock here.
    std::mutex playerLock;
    Received locked;
    ASSERT_EQ(DeviceResult::Ok, device->open(stereo16(), [&](wavehdr_tag* block) {
        std::lock_guard<std::mutex> lock(playerLock);
        locked.notify()(block);
    }));
    {
        std::lock_guard<std::mutex> lock(playerLock);
        device->write(&only);
    }
    ASSERT_TRUE(locked.waitFor(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(std::vector<wavehdr_tag*>{&only}, locked.got());
    device->close();
}

TEST_F(WaveOutDeviceTest, OpenResultIsMappedAndAFailedOpenLeavesNothingOpen) {
    // waveOutOpen's codes (MMSYSERR_BADDEVICEID...) and the result each becomes;
    // one the device does not know (MMSYSERR_INVALHANDLE) is a plain failure.
    const struct {
        int native;
        DeviceResult result;
    } cases[] = {{2, DeviceResult::NoDevice},   {4, DeviceResult::InUse},
                 {6, DeviceResult::NoDriver},   {7, DeviceResult::NoMemory},
                 {32, DeviceResult::BadFormat}, {35, DeviceResult::SyncOnly},
                 {1, DeviceResult::Failed},     {5, DeviceResult::Failed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.native);
        state->openResult = c.native;
        EXPECT_EQ(c.result, device->open(stereo16(), received.notify()));
        wavehdr_tag only = block(a);
        device->write(&only); // ignored: nothing is open
        device->reset();
        EXPECT_TRUE(state->written.empty());
    }
    EXPECT_TRUE(received.got().empty());
    EXPECT_EQ(0, state->resets);
    EXPECT_EQ(0, state->closes);
    // The device opens again after failures, with every field of the format.
    state->openResult = 0;
    tWAVEFORMATEX format = stereo16();
    format.wFormatTag = 3;
    format.nChannels = 1;
    format.nBlockAlign = 5;
    format.wBitsPerSample = 24;
    EXPECT_EQ(DeviceResult::Ok, device->open(format, received.notify()));
    const svk::WaveOutFormat& native = fake->opened.back();
    EXPECT_EQ(3, native.formatTag);
    EXPECT_EQ(1, native.channels);
    EXPECT_EQ(22050u, native.samplesPerSec);
    EXPECT_EQ(88200u, native.avgBytesPerSec);
    EXPECT_EQ(5, native.blockAlign);
    EXPECT_EQ(24, native.bitsPerSample);
    device->close();
    EXPECT_EQ(1, state->closes);
}

TEST_F(WaveOutDeviceTest, CloseReturnsQueuedBlocksAndReleasesEveryHeader) {
    ASSERT_EQ(DeviceResult::Ok, device->open(stereo16(), received.notify()));
    wavehdr_tag first = block(a), second = block(b);
    device->write(&first);
    device->write(&second);
    device->close();
    EXPECT_EQ(2u, received.got().size());
    std::lock_guard<std::mutex> lock(state->mutex);
    EXPECT_TRUE(state->live.empty());
    EXPECT_EQ(1, state->closes);
}

// The player on this device: a chain of sounds made from completions, a
// request that cuts the playing one short, and a stop, with the player lock
// held around the device calls as in the app.
TEST_F(WaveOutDeviceTest, PlayerChainsCutsAndStopsThroughTheDevice) {
    svk::UiQueue ui;
    std::vector<int> completions;
    TWaveOutPl player([&](int code) { return completions.push_back(code), 1; }, std::move(device));
    player.setPostToUi(ui.poster());
    player.installRecording(stereo16(), svk::SampleBuffer(4000));
    player.woOpen();

    auto runUntil = [&](size_t n) {
        for (int i = 0; i < 100 && completions.size() < n; ++i)
            ui.waitAndRun(20ms);
        return completions.size() == n;
    };
    player.SetOptionWav(a.data(), uint32_t(a.size()));
    player.PlayOptionWav(1, false);
    ui.runPending();
    ASSERT_TRUE(fake->finishFront());
    ASSERT_TRUE(runUntil(1));
    player.SetOptionWav(b.data(), uint32_t(b.size()));
    player.PlayOptionWav(2, true); // from the completion: no reset
    ui.runPending();
    ASSERT_TRUE(fake->finishFront());
    ASSERT_TRUE(runUntil(2));
    EXPECT_EQ((std::vector<int>{1, 2}), completions);

    // A new request while one plays: the old one completes nothing.
    player.SetOptionWav(a.data(), uint32_t(a.size()));
    player.PlayOptionWav(3, false);
    ui.runPending();
    player.SetOptionWav(b.data(), uint32_t(b.size()));
    player.PlayOptionWav(4, false);
    ui.runPending();
    ASSERT_TRUE(fake->finishFront());
    ASSERT_TRUE(runUntil(3));
    EXPECT_EQ((std::vector<int>{1, 2, 4}), completions);

    player.SetOptionWav(a.data(), uint32_t(a.size()));
    player.PlayOptionWav(5, false);
    ui.runPending();
    player.woStop();
    ui.waitAndRun(50ms);
    player.woClose();
    ui.runPending();
    EXPECT_EQ((std::vector<int>{1, 2, 4}), completions);
    EXPECT_EQ(0, state->callsFromCallback);
    std::lock_guard<std::mutex> lock(state->mutex);
    EXPECT_EQ(5u, state->written.size());
    EXPECT_TRUE(state->live.empty());
}
