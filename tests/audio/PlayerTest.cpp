// The player's requests, stops and completions with the fake device and a
// UI queue the test drains, so every ordering between the user-interface
// thread and the device's notifications is played out step by step.
#include "audio/DeviceFactory.h"
#include "FakeDevice.h"
#include "audio/StandInDevice.h"
#include "audio/PcmPlayer.h"
#include "audio/UiQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using svk::test::FakeDevice;
using svk::test::stereo16;

namespace {

class PlayerTest : public ::testing::Test {
protected:
    PlayerTest() {
        auto dev = std::make_unique<FakeDevice>();
        device = dev.get();
        player = std::make_unique<TWaveOutPl>(
            [this](int code) {
                completions.push_back(code);
                if (onCompletion) onCompletion(code);
                return 1;
            },
            std::move(dev));
        player->setPostToUi(ui.poster());
        player->installRecording(stereo16(), svk::SampleBuffer(4000));
        player->woOpen();
    }

    void play(std::vector<char>& buf, int code, bool byProcFunc = false) {
        player->SetOptionWav(buf.data(), uint32_t(buf.size()));
        player->PlayOptionWav(code, byProcFunc);
    }

    svk::UiQueue ui;
    FakeDevice* device = nullptr;
    std::unique_ptr<TWaveOutPl> player;
    std::vector<int> completions;
    std::function<void(int)> onCompletion;
    std::vector<char> a = std::vector<char>(400, 1), b = std::vector<char>(800, 2);
};

} // namespace

TEST_F(PlayerTest, BlockIsQueuedFromTheUiQueueAndCompletesThereWithItsCode) {
    play(a, 0x25);
    EXPECT_TRUE(player->OnPlay);
    EXPECT_TRUE(device->written.empty()) << "queued before the caller returned to its loop";
    ui.runPending();
    ASSERT_EQ(1u, device->written.size());
    EXPECT_EQ(a.data(), device->written[0].data); // in place, one block
    EXPECT_EQ(400u, device->written[0].bytes);
    ASSERT_TRUE(device->finishFront());
    EXPECT_FALSE(player->OnPlay);
    EXPECT_TRUE(completions.empty()) << "completion ran on the device's thread";
    ui.runPending();
    EXPECT_EQ(std::vector<int>{0x25}, completions);
    EXPECT_EQ(1, player->FinState);
}

TEST_F(PlayerTest, EmptyBufferPlaysNothingAndNeverCompletes) {
    for (bool byProcFunc : {false, true}) {
        SCOPED_TRACE(byProcFunc);
        const int resetsBefore = device->resets;
        player->SetOptionWav(nullptr, 0);
        player->PlayOptionWav(7, byProcFunc);
        ui.runPending();
        EXPECT_TRUE(device->written.empty());
        EXPECT_FALSE(player->OnPlay);
        EXPECT_EQ(resetsBefore + (byProcFunc ? 0 : 1), device->resets);
    }
    ui.runPending();
    EXPECT_TRUE(completions.empty());
}

TEST_F(PlayerTest, LaterRequestCutsTheEarlierOneWhateverTheOrdering) {
    // The earlier block is cut while playing, after it ended but before its
    // completion ran, and before it was even queued.
    enum Moment { Playing, EndedNotRun, NotQueued };
    for (Moment m : {Playing, EndedNotRun, NotQueued}) {
        SCOPED_TRACE(m);
        completions.clear();
        device->written.clear();
        play(a, 1);
        if (m != NotQueued) ui.runPending();
        if (m == EndedNotRun) device->finishFront();
        play(b, 2);
        ui.runPending();
        ASSERT_FALSE(device->written.empty());
        EXPECT_EQ(b.data(), device->written.back().data);
        EXPECT_EQ(m == NotQueued ? 1u : 2u, device->written.size());
        EXPECT_TRUE(completions.empty());
        ASSERT_TRUE(device->finishFront());
        ui.runPending();
        EXPECT_EQ(std::vector<int>{2}, completions);
        EXPECT_TRUE(device->queued.empty());
    }
}

TEST_F(PlayerTest, StopCutsWithoutCompletionAndIsHarmlessWhenIdle) {
    player->woStop(); // idle
    EXPECT_FALSE(player->OnPlay);
    EXPECT_TRUE(player->OnOpen);

    play(a, 3);
    ui.runPending();
    player->woStop();
    EXPECT_TRUE(device->queued.empty()) << "the playing block was not stopped";
    EXPECT_FALSE(player->OnPlay);

    play(b, 4); // stopped before its block was queued
    player->woStop();
    ui.runPending();
    EXPECT_EQ(1u, device->written.size());
    EXPECT_FALSE(player->OnPlay);
    ui.runPending();
    EXPECT_TRUE(completions.empty());

    play(a, 5); // the player still works after stops
    ui.runPending();
    device->finishFront();
    ui.runPending();
    EXPECT_EQ(std::vector<int>{5}, completions);
}

TEST_F(PlayerTest, ChainFromTheCompletionDoesNotResetAndCarriesEachCode) {
    onCompletion = [this](int code) {
        if (code == 10) play(b, 20, true);
    };
    play(a, 10);
    ui.runPending();
    const int resets = device->resets;
    device->finishFront();
    ui.runPending(); // completion 10 requests the next sound
    EXPECT_EQ(resets, device->resets);
    ui.runPending(); // its block is queued
    ASSERT_EQ(2u, device->written.size());
    EXPECT_EQ(b.data(), device->written[1].data);
    device->finishFront();
    ui.runPending();
    EXPECT_EQ((std::vector<int>{10, 20}), completions);
}

TEST_F(PlayerTest, LateReturnOfAnEarlierBlockCompletesNothing) {
    // byProcFunc without a finished previous block: the earlier block stays
    // queued ahead of the new one; its end must not complete the new request.
    play(a, 1);
    ui.runPending();
    play(b, 2, true);
    ui.runPending();
    ASSERT_EQ(2u, device->queued.size());
    device->finishFront(); // the earlier block
    ui.runPending();
    EXPECT_TRUE(completions.empty());
    EXPECT_TRUE(player->OnPlay);
    device->finishFront();
    ui.runPending();
    EXPECT_EQ(std::vector<int>{2}, completions);
}

TEST_F(PlayerTest, ReplayingThePackPlaysTheSameBufferFromItsStart) {
    play(a, 1);
    ui.runPending();
    device->finishFront();
    ui.runPending();
    player->PlayOptionWav(2, false); // no new SetOptionWav
    ui.runPending();
    ASSERT_EQ(2u, device->written.size());
    EXPECT_EQ(a.data(), device->written[1].data);
    EXPECT_EQ(400u, device->written[1].bytes);
    device->finishFront();
    ui.runPending();
    EXPECT_EQ((std::vector<int>{1, 2}), completions);
}

TEST_F(PlayerTest, CloseDropsThePendingCompletionAndClosesTheDeviceOnce) {
    play(a, 1);
    ui.runPending();
    device->finishFront(); // completion posted, not yet run
    player->woClose();
    player->woClose();
    ui.runPending();
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(1, device->closes);
    EXPECT_FALSE(player->OnOpen);
    EXPECT_FALSE(player->OnPlay);
    play(b, 2); // a request on a closed player ends quietly
    ui.runPending();
    EXPECT_EQ(1u, device->written.size());
}

TEST_F(PlayerTest, TasksPostedBeforeDestructionDoNothingAfterIt) {
    play(a, 1);
    player.reset();
    EXPECT_EQ(1u, ui.size());
    ui.runPending(); // must not touch the destroyed player (ASan)
    EXPECT_TRUE(completions.empty());
}

TEST(PlayerOpen, FailedOpenKeepsTheRecordingAndGoesOnWithTheSilentDevice) {
    const struct {
        DeviceResult code;
        const char* box;
    } cases[] = {
        {DeviceResult::BadFormat,
         "ERROR : "
         "waveOutOpen("
         "サポートされていないウェーブフォームオーディオ形式でオープンしようとしました。)"},
        {DeviceResult::NoDevice, "ERROR : waveOutOpen(音声デバイスが動作していません。)"},
        {DeviceResult::Failed, "ERROR : waveOutOpen(不明なエラー)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(resultCode(c.code));
        svk::UiQueue ui;
        std::vector<int> completions;
        TWaveOutPl player(
            [&](int code) {
                completions.push_back(code);
                return 1;
            },
            std::make_unique<svk::StandInDevice>(c.code));
        player.setPostToUi(ui.poster());
        player.installRecording(stereo16(), svk::SampleBuffer(4000));
        try {
            player.woOpen();
            FAIL() << "opening did not fail";
        } catch (const svk::DeviceOpenError& e) {
            // The window is told why; the technical line names the result code.
            EXPECT_EQ(c.code, svk::useSilentDeviceAfter(e, player));
            EXPECT_EQ(c.box, svk::openFailureBoxText(c.code));
#ifndef _WIN32
            const std::string detail = svk::deviceFailureDetail(c.code);
            EXPECT_EQ(detail.find("waveOutOpen"), std::string::npos) << detail;
            // The technical line under the Japanese is English throughout.
            EXPECT_TRUE(std::all_of(detail.begin(), detail.end(), [](char ch) {
                return (unsigned char)ch < 0x80;
            })) << detail;
            EXPECT_NE(detail.find("(result code " + std::to_string(resultCode(c.code)) + ")"),
                      std::string::npos)
                << detail;
#endif
        }
        EXPECT_TRUE(player.OnOpen);
        ASSERT_NE(nullptr, player.getSourcePtr()) << "the recording was released";
        // The drill still advances: a 10 ms sound completes on the silent device.
        std::vector<char> buf(882, 1);
        player.SetOptionWav(buf.data(), uint32_t(buf.size()));
        player.PlayOptionWav(9, false);
        for (int i = 0; i < 200 && completions.empty(); ++i)
            ui.waitAndRun(std::chrono::milliseconds(10));
        EXPECT_EQ(std::vector<int>{9}, completions);
        player.woClose();
    } // destroying the player frees the recording once (ASan)
}

TEST(DeviceChoice, CommandLineAndFactory) {
    const char* nullArgs[] = {"x.svk", "--audio=null"};
    const char* noArgs[] = {"x.svk"};
    EXPECT_EQ("null", svk::audioKindFromArgs(2, const_cast<char**>(nullArgs)));
    EXPECT_EQ("pulse", svk::audioKindFromArgs(1, const_cast<char**>(noArgs)));
    EXPECT_EQ("null", svk::makeOutputDevice("null")->name());
    EXPECT_EQ("pulse", svk::makeOutputDevice("pulse")->name());
    EXPECT_THROW(svk::makeOutputDevice("alsa"), std::invalid_argument);
}
