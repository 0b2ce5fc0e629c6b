// The panel's loop without a device: the speed of each round, the speeds'
// text, the loop's steps through its ports (stopped mid-pause, replaced by
// another sound) and A-B stretches at the recording's edges and speeds.
#include "runner/HeadlessElementPanel.h"
#include "runner/ImmediateStretchPort.h"
#include "runner/LoopRunner.h"
#include "runner/LoopSettings.h"
#include "runner/LoopSpan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace svk {
namespace {

// Rounds past the end of the speed list keep its last step (round 7 of three steps plays 1.25),
// and an empty list plays every round at 1.0.
TEST(LoopSettings, EachRoundTakesItsStepAndTheLastStepHolds) {
    struct Case {
        std::vector<double> speeds;
        int round;
        double speed;
    } cases[] = {
        {{0.75, 1.0, 1.25}, 0, 0.75},
        {{0.75, 1.0, 1.25}, 1, 1.0},
        {{0.75, 1.0, 1.25}, 2, 1.25},
        {{0.75, 1.0, 1.25}, 7, 1.25},
        {{0.8}, 5, 0.8},
        {{}, 0, 1.0},
    };
    for (const Case& c : cases) {
        LoopSettings s;
        s.speeds = c.speeds;
        // The round is streamed so that a failing case names the round whose speed came out wrong.
        EXPECT_EQ(loopRoundSpeed(s, c.round), c.speed) << c.round;
    }
}

// Commas, arrows and a trailing x or × only separate or decorate the numbers, and a value snaps to
// its 0.05 step (0.77 reads as 0.75). 0.4 and 1.6 are refused while 1.5 is kept, as are an empty
// list, a stray word, a double dot and a minus sign.
TEST(LoopSettings, SpeedsTextReadsLooselyAndRefusesWhatCannotPlay) {
    using Speeds = std::vector<double>;
    struct Case {
        const char* text;
        std::optional<Speeds> speeds;
    } cases[] = {
        {"0.75 1.0 1.25", Speeds{0.75, 1.0, 1.25}},
        {"0.75, 1, 1.25", Speeds{0.75, 1.0, 1.25}},
        {"0.75× → 1.0× → 1.25×", Speeds{0.75, 1.0, 1.25}},
        {"0.8x 0.9x", Speeds{0.8, 0.9}},
        {"0.77", Speeds{0.75}}, // to its 0.05 step
        {"  1.5 ", Speeds{1.5}},
        {"0.4", std::nullopt},
        {"1.6", std::nullopt},
        {"", std::nullopt},
        {" , ", std::nullopt},
        {"1.0 fast", std::nullopt},
        {"1..0", std::nullopt},
        {"-0.75", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parseLoopSpeeds(c.text);
        // Presence is compared first, so the size and element checks below only run when both
        // sides hold a list.
        ASSERT_EQ(got.has_value(), c.speeds.has_value());
        if (!got) continue;
        ASSERT_EQ(got->size(), c.speeds->size());
        for (std::size_t i = 0; i < got->size(); ++i)
            EXPECT_NEAR((*got)[i], (*c.speeds)[i], 1e-9);
        // Writing a parsed list and reading it again must give the same list, so the written form
        // never falls outside what the parser accepts.
        EXPECT_EQ(parseLoopSpeeds(formatLoopSpeeds(*got)), got) << "read back as written";
    }
    // Each speed is written with two decimals, and the speeds are separated by single spaces.
    EXPECT_EQ(formatLoopSpeeds({0.75, 1.0, 1.25}), "0.75 1.00 1.25");
}

// Ports that log what the loop asks, with the timer and the sound's end
// left to the test.
struct LoopLog {
    // played gets each speed the play port is asked for, and refuse makes that port return false
    // without recording anything.
    std::vector<double> played;
    std::vector<int> pauses;
    // These count calls to the cancel-pause, stop-sound and state-change ports, which follow play
    // and pause in the order LoopPorts takes them.
    int cancels = 0, stops = 0, changes = 0;
    bool refuse = false;
    // Each lambda captures this, so the log must outlive the runner holding these ports; every
    // test declares the log before the runner.
    LoopPorts ports() {
        return {[this](double s) {
                    if (refuse) return false;
                    played.push_back(s);
                    return true;
                },
                [this](int ms) { pauses.push_back(ms); }, [this] { ++cancels; },
                [this] { ++stops; }, [this] { ++changes; }};
    }
};

// Three rounds step through 0.75, 1.0 and 1.25, and a rounds value of 0 runs until stopped.
LoopSettings stepped(int rounds, int pauseMs) {
    LoopSettings s;
    s.rounds = rounds;
    s.pauseMs = pauseMs;
    s.speeds = {0.75, 1.0, 1.25};
    return s;
}

// Each pass ends a round, checks the pause, then ends the pause, so three plays alternate with
// exactly two pause requests of 500 ms.
TEST(LoopRunner, RoundsAlternateWithPausesAndAskForEachRoundsSpeed) {
    LoopLog log;
    LoopRunner loop(log.ports());
    ASSERT_TRUE(loop.start(stepped(3, 500)));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(loop.phase(), LoopRunner::Phase::Playing);
        loop.pauseOver(); // a late timer while a round plays changes nothing
        loop.roundDone();
        EXPECT_EQ(loop.phase(), LoopRunner::Phase::Pausing);
        loop.roundDone(); // nor does a second end of the same round
        loop.pauseOver();
    }
    // This ends the third and last round; no pause is asked after it, which is why pauses holds
    // only two entries.
    loop.roundDone();
    EXPECT_FALSE(loop.running());
    EXPECT_EQ(log.played, (std::vector<double>{0.75, 1.0, 1.25}));
    EXPECT_EQ(log.pauses, (std::vector<int>{500, 500}));
    EXPECT_EQ(log.stops, 0) << "the last round ends by itself";
}

TEST(LoopRunner, WithoutAPauseTheNextRoundFollowsAtOnce) {
    LoopLog log;
    LoopRunner loop(log.ports());
    loop.start(stepped(0, 0)); // until stopped
    for (int i = 0; i < 5; ++i)
        loop.roundDone();
    EXPECT_TRUE(loop.running());
    // start plays the first round and each of the five ends plays the next at once, giving six
    // plays; from the fourth on, the last step holds at 1.25.
    EXPECT_EQ(log.played, (std::vector<double>{0.75, 1.0, 1.25, 1.25, 1.25, 1.25}));
    EXPECT_TRUE(log.pauses.empty());
}

// Mid-round, a stop silences the sound through the stop port; mid-pause nothing plays, so it only
// cancels the timer.
TEST(LoopRunner, StopTakesTheKeyOnlyWhileALoopRuns) {
    struct Case {
        const char* when;
        int roundsDone; // before the stop: 0 stops mid-round, 1 mid-pause
        int stops, cancels;
    } cases[] = {{"mid-round", 0, 1, 0}, {"mid-pause", 1, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        LoopLog log;
        LoopRunner loop(log.ports());
        EXPECT_FALSE(loop.stop()) << "no loop: the key keeps its meaning in the drill";
        loop.start(stepped(0, 800));
        for (int i = 0; i < c.roundsDone; ++i)
            loop.roundDone();
        EXPECT_TRUE(loop.stop());
        EXPECT_FALSE(loop.running());
        EXPECT_EQ(log.stops, c.stops);
        EXPECT_EQ(log.cancels, c.cancels);
        loop.pauseOver(); // the timer fired as it was cancelled
        loop.roundDone();
        // Neither the late timer nor the late end starts another round, so only the first round
        // was ever played.
        EXPECT_EQ(log.played.size(), 1u);
        EXPECT_FALSE(loop.stop());
    }
}

// Ended mid-pause by another sound, the loop cancels its timer but never calls the stop port, so
// the other sound keeps playing.
TEST(LoopRunner, AnotherSoundEndsTheLoopWithoutSilencingIt) {
    LoopLog log;
    LoopRunner loop(log.ports());
    loop.start(stepped(0, 800));
    loop.roundDone();
    loop.interrupted();
    EXPECT_FALSE(loop.running());
    EXPECT_EQ(log.cancels, 1);
    EXPECT_EQ(log.stops, 0);
}

// When the play port refuses the first round, start fails at once and the state-change port is
// still called.
TEST(LoopRunner, ASoundThatCannotPlayEndsTheLoop) {
    LoopLog log;
    log.refuse = true;
    LoopRunner loop(log.ports());
    EXPECT_FALSE(loop.start(stepped(3, 0)));
    EXPECT_FALSE(loop.running());
    EXPECT_GE(log.changes, 1) << "the panel hears that no loop runs";
}

// Times in seconds become a byte offset and length in whole frames. At 8000 frames per second and
// 4 bytes a frame, 0.25 s is frame 2000 (offset 8000), and 0.25 s more is 2000 frames (8000
// bytes). The ends are clamped to the recording.
TEST(LoopSpan, StretchesAtTheRecordingsEdges) {
    tWAVEFORMATEX f;
    f.nSamplesPerSec = 8000;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 32000;
    // The two extra bytes are half a frame, which a clamped end must drop.
    const std::size_t bytes = 8000 * 4 + 2; // one second and half a frame
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double a, b;
        // 0.00006 s is 0.48 frames and rounds to frame 0; 0.00001 s is 0.08 frames, which rounds
        // to an empty span that is refused.
        std::optional<RecordingSpan> span;
    } cases[] = {
        {0.25, 0.5, RecordingSpan{2000 * 4, 2000 * 4}},
        {-1.0, 0.125, RecordingSpan{0, 1000 * 4}},
        {0.75, 9.0, RecordingSpan{6000 * 4, 2000 * 4}}, // the half frame is left out
        {-inf, inf, RecordingSpan{0, 8000 * 4}},
        {0.0, 1.0 / 8000, RecordingSpan{0, 4}}, // one frame
        {1.0 - 1.0 / 8000, 1.0, RecordingSpan{7999 * 4, 4}},
        {0.00006, 0.5, RecordingSpan{0, 4000 * 4}}, // to the nearest frame
        {0.5, 0.5, std::nullopt},
        {0.5, 0.25, std::nullopt},
        {1.0, 2.0, std::nullopt}, // all past the end
        {-2.0, -1.0, std::nullopt},
        {0.0, 0.00001, std::nullopt}, // less than a frame
        {nan, 0.5, std::nullopt},
        {0.0, nan, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " .. " + std::to_string(c.b));
        EXPECT_EQ(recordingSpan(c.a, c.b, f, bytes), c.span);
    }
    EXPECT_EQ(recordingSpan(0, 1, tWAVEFORMATEX{}, bytes), std::nullopt) << "no format";
    EXPECT_EQ(recordingSpan(0, 1, f, 0), std::nullopt) << "no recording";
}

// A player that keeps the buffer it was handed.
struct KeptPlayer : RunnerPlayer {
    // data keeps the pointer exactly as it was handed over, so a test can tell a copy from a
    // pointer into the recording.
    const char* data = nullptr;
    uint32_t size = 0;
    int32_t flags = 0;
    void SetOptionWav(const char* p, uint32_t sz) override { data = p, size = sz; }
    void PlayOptionWav(int32_t f, bool) override { flags = f; }
    void woStop() override {}
};

// A recording of 100 frames of 4 bytes, each byte distinct from its
// neighbours, loaded into a model with a panel over it.
struct SpanRig {
    // 400 bytes of 4-byte frames at 100 frames per second make one second. Byte i holds i*7, so
    // neighbours always differ and a copy taken from the wrong offset fails the comparison.
    std::vector<char> recording = std::vector<char>(400);
    TDorBase m;
    HeadlessElementPanel panel{m};
    SpanRig() {
        for (std::size_t i = 0; i < recording.size(); ++i)
            recording[i] = static_cast<char>(i * 7);
        tWAVEFORMATEX f;
        f.nSamplesPerSec = 100;
        f.nBlockAlign = 4;
        m.setSource(f, recording.data(), recording.size());
    }
};

TEST(LoopSpan, ThePanelPlaysACopyOfTheStretch) {
    SpanRig rig;
    const std::vector<char>& recording = rig.recording;
    HeadlessElementPanel& panel = rig.panel;
    KeptPlayer player;
    const int32_t flags = kFlagPanelPlay | kFlagLoopRound;
    // 392 plus 8 ends exactly at byte 400, the last span that fits; 396 plus 8 would end four
    // bytes past it.
    ASSERT_TRUE(panel.playSpan(player, {392, 8}, flags));
    // The pointer differs from the recording's own address while the bytes match, so the player
    // gets a copy.
    EXPECT_NE(player.data, recording.data() + 392);
    ASSERT_EQ(player.size, 8u);
    EXPECT_EQ(std::string(player.data, 8), std::string(recording.data() + 392, 8));
    EXPECT_EQ(player.flags, flags);
    EXPECT_FALSE(panel.playSpan(player, {396, 8}, flags)) << "past the end";
    TDorBase empty;
    // A panel over a model with no source refuses any span, even one frame at offset 0.
    HeadlessElementPanel none(empty);
    EXPECT_FALSE(none.playSpan(player, {0, 4}, flags)) << "no recording loaded";
}

// At the panel's speed (or a round's own), an A-B stretch is stretched like
// an element: exactly its bytes go to the stretch, and what comes back plays.
TEST(LoopSpan, ASpanPlaysAtThePanelsSpeed) {
    SpanRig rig;
    const std::vector<char>& recording = rig.recording;
    HeadlessElementPanel& panel = rig.panel;
    std::vector<std::pair<std::string, double>> asked;
    ImmediateStretchPort port(
        [&](const std::vector<char>& mix, const tWAVEFORMATEX&, double speed, std::string&) {
            asked.emplace_back(std::string(mix.begin(), mix.end()), speed);
            return std::make_shared<const std::vector<char>>(12, 'S');
        });
    panel.setStretchPort(&port);
    panel.setSpeed(0.75);
    KeptPlayer player;
    const int32_t flags = kFlagPanelPlay | kFlagLoopRound;
    // At 0.75 the span's eight bytes go to the stretch port once, and the player gets the twelve
    // bytes it returned instead of the source.
    ASSERT_TRUE(panel.playSpan(player, {200, 8}, flags));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, std::string(recording.data() + 200, 8));
    EXPECT_EQ(asked[0].second, 0.75);
    EXPECT_EQ(std::string(player.data, player.size), std::string(12, 'S'));
    EXPECT_EQ(player.flags, flags);

    // A repeat at the same speed reuses the stretched result without asking the port again.
    ASSERT_TRUE(panel.playSpan(player, {200, 8}, flags));
    EXPECT_EQ(asked.size(), 1u) << "the next round plays what the first made";
    // playSpanAt takes its speed in percent: 125 asks the port for 1.25, while 100 skips the port.
    ASSERT_TRUE(panel.playSpanAt(player, {200, 8}, 125, flags)); // a stepped round
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].second, 1.25);
    ASSERT_TRUE(panel.playSpanAt(player, {200, 8}, 100, flags));
    EXPECT_EQ(asked.size(), 2u) << "1.0 plays the recording's own bytes";
    EXPECT_EQ(std::string(player.data, player.size), std::string(recording.data() + 200, 8));
}

} // namespace
} // namespace svk
