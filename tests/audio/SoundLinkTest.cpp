// The sound coming back: the player falls to the silent device when the real
// one cannot play, and a device found again by the worker is swapped in
// between two requests; with fake devices and a UI queue the test drains.
#include "audio/SoundLink.h"

#include "FakeDevice.h"
#include "audio/PcmPlayer.h"
#include "audio/UiQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

using namespace std::chrono_literals;
using svk::test::FakeDevice;
using svk::test::stereo16;

namespace {

class SoundLinkTest : public ::testing::Test {
protected:
    SoundLinkTest() {
        auto first = std::make_unique<FakeDevice>();
        startDevice = first.get();
        player = std::make_unique<TWaveOutPl>(
            [this](int code) {
                completions.push_back(code);
                return 1;
            },
            std::move(first));
        player->setPostToUi(ui.poster());
        player->installRecording(stereo16(), svk::SampleBuffer(4000));
    }

    // The link with a real device that opens once serverUp is set.
    void makeLink(std::chrono::milliseconds retry) {
        link = std::make_unique<svk::SoundLink>(
            *player,
            [this]() -> std::unique_ptr<OutputDevice> {
                ++tries;
                auto d = std::make_unique<FakeDevice>();
                d->openResult = serverUp ? DeviceResult::Ok : DeviceResult::NoDevice;
                return d;
            },
            ui.poster(), retry);
        link->onChange = [this](bool sound) { changes.push_back(sound); };
    }

    // Drains the UI queue until cond holds or two seconds pass.
    bool runUntil(const std::function<bool()>& cond) {
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (!cond() && std::chrono::steady_clock::now() < end)
            ui.waitAndRun(10ms);
        return cond();
    }

    void play(int code) {
        player->SetOptionWav(buf.data(), uint32_t(buf.size()));
        player->PlayOptionWav(code, false);
        ui.runPending();
    }

    svk::UiQueue ui;
    FakeDevice* startDevice = nullptr;
    std::unique_ptr<TWaveOutPl> player;
    std::unique_ptr<svk::SoundLink> link;
    std::atomic<bool> serverUp{false};
    std::atomic<int> tries{0};
    std::vector<int> completions;
    std::vector<bool> changes;
    std::vector<char> buf = std::vector<char>(400, 1);
};

} // namespace

TEST_F(SoundLinkTest, NoServerAtStartThenTheServerAppearsAndIsUsedByItself) {
    makeLink(20ms);
    startDevice->openResult = DeviceResult::NoDevice;
    ASSERT_THROW(player->woOpen(), svk::DeviceOpenError);
    player->setDevice(std::make_unique<FakeDevice>()); // the app's silent stand-in
    player->woOpen();
    link->startedSilent(DeviceResult::NoDevice);
    EXPECT_FALSE(link->hasSound());
    EXPECT_EQ(std::vector<bool>{false}, changes);
    ASSERT_TRUE(runUntil([this] { return tries.load() >= 2; }));
    EXPECT_FALSE(link->hasSound());
    EXPECT_EQ(DeviceResult::NoDevice, link->lastFailure());

    serverUp = true;
    ASSERT_TRUE(runUntil([this] { return link->hasSound(); }));
    EXPECT_EQ((std::vector<bool>{false, true}), changes);
    auto* real = dynamic_cast<FakeDevice*>(player->oWav_OutDevHnd.get());
    ASSERT_NE(nullptr, real);
    EXPECT_EQ(1, real->opens);
    EXPECT_EQ(22050u, real->lastFormat.nSamplesPerSec);
    // The found device plays the next request and reports its end.
    play(7);
    ASSERT_EQ(1u, real->written.size());
    real->finishFront();
    ui.runPending();
    EXPECT_EQ(std::vector<int>{7}, completions);
}

TEST_F(SoundLinkTest, TheLearnerAsksAndTheServerIsTriedAtOnce) {
    makeLink(1h);
    link->startedSilent(DeviceResult::NoDevice);
    ui.waitAndRun(50ms);
    EXPECT_EQ(0, tries.load()) << "tried before the first wait";
    serverUp = true;
    link->reconnectNow();
    ASSERT_TRUE(runUntil([this] { return link->hasSound(); }));
    EXPECT_EQ(1, tries.load());
}

TEST_F(SoundLinkTest, ServerLostMidLessonFallsToSilenceBetweenRequestsAndComesBack) {
    makeLink(20ms);
    link->watch(*startDevice);
    player->woOpen();
    play(3);
    ASSERT_TRUE(player->OnPlay);
    // The device loses its server: it hands the block back as done and
    // reports the loss; the request in flight completes on it first.
    startDevice->onLost();
    link->tick();
    EXPECT_TRUE(link->hasSound()) << "swapped in the middle of a request";
    startDevice->finishFront();
    ASSERT_TRUE(runUntil([this] { return !link->hasSound(); }));
    EXPECT_EQ(std::vector<int>{3}, completions);
    EXPECT_EQ("null", player->oWav_OutDevHnd->name());
    EXPECT_EQ(std::vector<bool>{false}, changes);

    serverUp = true;
    ASSERT_TRUE(runUntil([this] { return link->hasSound(); }));
    EXPECT_EQ((std::vector<bool>{false, true}), changes);
    EXPECT_EQ("fake", player->oWav_OutDevHnd->name());
}

TEST_F(SoundLinkTest, ALossReportedByAReplacedDeviceChangesNothing) {
    makeLink(20ms);
    link->watch(*startDevice);
    player->woOpen();
    auto stale = startDevice->onLost;
    link->startedSilent(DeviceResult::NoDevice);
    serverUp = true;
    ASSERT_TRUE(runUntil([this] { return link->hasSound(); }));
    stale();
    ui.waitAndRun(50ms);
    EXPECT_TRUE(link->hasSound());
    EXPECT_EQ((std::vector<bool>{false, true}), changes);
}

TEST_F(SoundLinkTest, ADeviceOpenedForAnEarlierLessonsFormatIsNotUsed) {
    makeLink(20ms);
    link->startedSilent(DeviceResult::NoDevice);
    // Another lesson with another rate loads while the server is still away.
    tWAVEFORMATEX mono = stereo16();
    mono.nChannels = 1;
    mono.nBlockAlign = 2;
    player->installRecording(mono, svk::SampleBuffer(2000));
    link->tick();
    serverUp = true;
    ASSERT_TRUE(runUntil([this] { return link->hasSound(); }));
    auto* real = dynamic_cast<FakeDevice*>(player->oWav_OutDevHnd.get());
    ASSERT_NE(nullptr, real);
    EXPECT_EQ(1, real->lastFormat.nChannels);
}
