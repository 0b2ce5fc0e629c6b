// The panel's loop played through the player and the silent device, whose
// clock keeps real time: each round lasts its sound, the pause lies between
// the rounds, Esc (a stop) in the pause ends it, and a stopped round never
// completes. Times are only checked from below: a busy machine is slower,
// never faster.
#include "audio/NullDevice.h"
#include "audio/PcmPlayer.h"
#include "audio/UiQueue.h"
#include "runner/HeadlessElementPanel.h"
#include "runner/ImmediateStretchPort.h"
#include "runner/LoopRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace svk {
namespace {

class LoopSoundTest : public ::testing::Test {
protected:
    LoopSoundTest() {
        format.wFormatTag = 1;
        format.nChannels = 2;
        format.nSamplesPerSec = 8000;
        format.wBitsPerSample = 16;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = 32000;
        player = std::make_unique<TWaveOutPl>(
            [this](int flags) {
                if (flags & kFlagLoopRound) {
                    ends.push_back(Clock::now());
                    loop.roundDone();
                }
                return 1;
            },
            std::make_unique<NullDevice>());
        player->setPostToUi(ui.poster());
        player->installRecording(format, SampleBuffer(32000)); // one second
        player->woOpen();
        model.setSource(format, player->getSourcePtr(), player->getSourceBytes());
        port.emplace(*player);
    }
    ~LoopSoundTest() override { player->woClose(); }

    // Runs the UI queue and the pause timer until the loop ends or `limit`
    // passes.
    void drive(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (pauseDue && Clock::now() >= *pauseDue) {
                pauseDue.reset();
                loop.pauseOver();
            }
            if (!loop.running()) return;
            ui.waitAndRun(2ms);
        }
    }

    struct Port : RunnerPlayer {
        TWaveOutPl& p;
        explicit Port(TWaveOutPl& player) : p(player) {}
        void SetOptionWav(const char* c, uint32_t sz) override { p.SetOptionWav(c, sz); }
        void PlayOptionWav(int32_t f, bool byProc) override { p.PlayOptionWav(f, byProc); }
        void woStop() override { p.woStop(); }
    };

    tWAVEFORMATEX format;
    UiQueue ui;
    TDorBase model;
    HeadlessElementPanel panel{model};
    std::unique_ptr<TWaveOutPl> player;
    std::optional<Port> port;
    RecordingSpan span{0, 3200}; // 100 ms
    std::vector<Clock::time_point> starts, ends;
    std::vector<double> speeds;
    std::optional<Clock::time_point> pauseDue;
    LoopRunner loop{
        LoopPorts{[this](double speed) {
                      speeds.push_back(speed);
                      starts.push_back(Clock::now());
                      return panel.playSpan(*port, span, kFlagPanelPlay | kFlagLoopRound);
                  },
                  [this](int ms) { pauseDue = Clock::now() + std::chrono::milliseconds(ms); },
                  [this] { pauseDue.reset(); }, [this] { port->woStop(); }, [] {}}};
};

TEST_F(LoopSoundTest, RoundsLastTheirSoundWithThePauseBetween) {
    LoopSettings s;
    s.rounds = 3;
    s.pauseMs = 80;
    s.speeds = {0.75, 1.0, 1.25};
    ASSERT_TRUE(loop.start(s));
    drive(5s);
    EXPECT_FALSE(loop.running());
    ASSERT_EQ(starts.size(), 3u);
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(speeds, (std::vector<double>{0.75, 1.0, 1.25}));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_GE(ends[i] - starts[i], 100ms) << "round " << i << " plays its whole sound";
        if (i > 0) {
            EXPECT_GE(starts[i] - ends[i - 1], 80ms) << "the pause before round " << i;
        }
    }
    drive(300ms);
    EXPECT_EQ(starts.size(), 3u) << "nothing plays after the last round";
}

// At the panel's 0.75× a round plays the stretched span: it lasts as long
// as what the stretch handed back (here twice the span), not the span.
TEST_F(LoopSoundTest, ASpanRoundAtThePanelsSpeedLastsItsStretchedSound) {
    ImmediateStretchPort twice(
        [](const std::vector<char>& mix, const tWAVEFORMATEX&, double, std::string&) {
            return std::make_shared<const std::vector<char>>(mix.size() * 2, 0);
        });
    panel.setStretchPort(&twice);
    panel.setSpeed(0.75);
    LoopSettings s;
    s.rounds = 1;
    ASSERT_TRUE(loop.start(s));
    drive(5s);
    EXPECT_FALSE(loop.running());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(twice.calls, 1);
    EXPECT_GE(ends[0] - starts[0], 200ms);
}

TEST_F(LoopSoundTest, AStopInThePauseEndsTheLoopAndNothingMorePlays) {
    LoopSettings s;
    s.rounds = 0; // until stopped
    s.pauseMs = 400;
    ASSERT_TRUE(loop.start(s));
    const auto started = Clock::now();
    while (loop.phase() != LoopRunner::Phase::Pausing && Clock::now() - started < 5s)
        ui.waitAndRun(2ms);
    ASSERT_EQ(loop.phase(), LoopRunner::Phase::Pausing);
    ASSERT_TRUE(loop.stop());
    EXPECT_FALSE(pauseDue);
    EXPECT_FALSE(loop.stop()) << "a second Esc is the drill's again";
    const auto stoppedAt = Clock::now();
    while (Clock::now() - stoppedAt < 600ms)
        ui.waitAndRun(10ms);
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_FALSE(player->OnPlay);
}

TEST_F(LoopSoundTest, AStoppedRoundIsSilencedAndNeverCompletes) {
    span = {0, 32000}; // the whole second
    LoopSettings s;
    s.rounds = 0;
    s.pauseMs = 0;
    ASSERT_TRUE(loop.start(s));
    ui.waitAndRun(20ms); // the block is with the device
    EXPECT_TRUE(player->OnPlay);
    ASSERT_TRUE(loop.stop());
    EXPECT_FALSE(player->OnPlay);
    const auto stoppedAt = Clock::now();
    while (Clock::now() - stoppedAt < 200ms)
        ui.waitAndRun(10ms);
    EXPECT_TRUE(ends.empty());
    EXPECT_EQ(starts.size(), 1u);
}

} // namespace
} // namespace svk
