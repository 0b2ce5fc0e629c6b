// The take recorder with a fake input and a test-drained UI queue: the take
// is cut to the turn by the capture times, waits for the input to pass the
// turn's end, fills what was not captured with silence, and a cancelled or
// refused recording hands nothing over.
#include "audio/TakeRecorder.h"
#include "FakeInputDevice.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace std::chrono_literals;
using svk::InputResult;
using svk::SteadyTime;

namespace {

constexpr unsigned kRate = 1000; // one sample per millisecond keeps the cases readable

std::vector<int16_t> ramp(int16_t from, size_t n) {
    std::vector<int16_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

} // namespace

TEST(CutTake, TheTurnIsCutByCaptureTimeAndSilenceFillsWhatWasNotCaptured) {
    const SteadyTime zero = SteadyTime(10s);
    const std::vector<int16_t> captured = ramp(1, 100); // positions 50..149 hold 1..100
    struct Case {
        const char* what;
        int64_t startMs; // the turn's start after position 0's capture
        size_t samples;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        {"inside", 60, 3, {11, 12, 13}},
        {"starts before the input opened", 48, 4, {0, 0, 1, 2}},
        {"runs past the last sample", 148, 4, {99, 100, 0, 0}},
        {"entirely before", 0, 3, {0, 0, 0}},
        {"entirely after", 500, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, svk::cutTake(captured, 50, zero, kRate,
                                           zero + std::chrono::milliseconds(c.startMs), c.samples));
    }
    // Rounded to the nearest sample.
    EXPECT_EQ((std::vector<int16_t>{12}),
              svk::cutTake(captured, 50, zero, kRate, zero + 60600us, 1));
    EXPECT_EQ((std::vector<int16_t>{11}),
              svk::cutTake(captured, 50, zero, kRate, zero + 60400us, 1));
}

TEST(CutTake, PositionZeroIsTheMedianOfTheRunsEstimates) {
    SteadyTime zero;
    EXPECT_FALSE(svk::positionZeroFrom({}, zero));
    ASSERT_TRUE(svk::positionZeroFrom({1000, 1002, 999, 90000, 1001}, zero));
    EXPECT_EQ(SteadyTime(1001us), zero);
}

class TakeRecorderTest : public ::testing::Test {
protected:
    TakeRecorderTest() {
        auto d = std::make_unique<svk::test::FakeInputDevice>();
        input = d.get();
        recorder = std::make_unique<svk::TakeRecorder>(std::move(d), ui.poster());
    }
    svk::UiQueue ui;
    svk::test::FakeInputDevice* input = nullptr;
    std::unique_ptr<svk::TakeRecorder> recorder;
    const SteadyTime t0 = SteadyTime(100s);
};

TEST_F(TakeRecorderTest, TheTakeWaitsForTheInputToPassTheTurnsEnd) {
    ASSERT_EQ(InputResult::Ok, recorder->start(kRate, "mic"));
    EXPECT_EQ("mic", input->lastSource);
    EXPECT_EQ(kRate, input->lastRate);
    // 40 ms captured from t0; the turn is heard from t0 + 20 ms for 40 ms.
    input->feed(ramp(1, 20), t0);
    input->feed(ramp(21, 20), t0 + 21ms); // stamped 1 ms late: the median keeps the take in place
    std::vector<int16_t> take;
    bool ready = false;
    recorder->finish(t0 + 20ms, 40, [&](std::vector<int16_t> t) {
        take = std::move(t);
        ready = true;
    });
    ui.runPending();
    EXPECT_FALSE(ready) << "handed over before the input passed the turn's end";
    EXPECT_TRUE(input->isOpen());
    input->feed(ramp(41, 30), t0 + 40ms);
    EXPECT_EQ(1u, ui.size());
    ui.runPending();
    ASSERT_TRUE(ready);
    ui.runPending(); // the input closes once the UI thread is back in its loop
    EXPECT_FALSE(input->isOpen()) << "the input stays open after the take";
    EXPECT_EQ(ramp(21, 40), take);
}

TEST_F(TakeRecorderTest, AFinishAfterTheInputPassedTheEndHandsOverAtOnce) {
    ASSERT_EQ(InputResult::Ok, recorder->start(kRate, ""));
    input->feed(ramp(1, 100), t0);
    std::vector<int16_t> take;
    recorder->finish(t0 + 80ms, 20, [&](std::vector<int16_t> t) { take = std::move(t); });
    EXPECT_EQ(ramp(81, 20), take);
    ui.runPending(); // the input closes once the UI thread is back in its loop
    EXPECT_FALSE(input->isOpen());
}

TEST_F(TakeRecorderTest, ATakeRightAfterAnotherGoesOnWithTheSameInput) {
    ASSERT_EQ(InputResult::Ok, recorder->start(kRate, ""));
    input->feed(ramp(1, 30), t0);
    std::vector<std::vector<int16_t>> takes;
    recorder->finish(t0 + 10ms, 30, [&](std::vector<int16_t> t) { takes.push_back(t); });
    // The next turn begins before the first one's samples are all in.
    ASSERT_EQ(InputResult::Ok, recorder->start(kRate, ""));
    EXPECT_EQ(1, input->opens) << "the input was opened again between the turns";
    input->feed(ramp(31, 40), t0 + 30ms);
    ui.runPending();
    ASSERT_EQ(1u, takes.size());
    EXPECT_EQ(ramp(11, 30), takes[0]);
    EXPECT_TRUE(input->isOpen()) << "closed under the second take";
    recorder->finish(t0 + 40ms, 20, [&](std::vector<int16_t> t) { takes.push_back(t); });
    input->feed(ramp(71, 10), t0 + 70ms);
    ui.runPending();
    ASSERT_EQ(2u, takes.size());
    EXPECT_EQ(ramp(41, 20), takes[1]);
    ui.runPending(); // the input closes once the UI thread is back in its loop
    EXPECT_FALSE(input->isOpen());
}

TEST_F(TakeRecorderTest, ACancelledTakeHandsNothingOverAndFreesTheInput) {
    ASSERT_EQ(InputResult::Ok, recorder->start(kRate, ""));
    input->feed(ramp(1, 10), t0);
    recorder->cancel(); // the turn was cut short
    ui.runPending();    // the input closes once the UI thread is back in its loop
    EXPECT_FALSE(input->isOpen());
    EXPECT_FALSE(recorder->active());

    int handed = 0;
    ASSERT_EQ(InputResult::Ok, recorder->start(kRate, ""));
    input->feed(ramp(1, 10), t0);
    recorder->finish(t0, 30, [&](std::vector<int16_t>) { ++handed; });
    input->feed(ramp(11, 30), t0 + 10ms); // passes the end: a completion is posted
    recorder->cancelAll();                // ... and dropped (a new lesson)
    ui.runPending();
    EXPECT_EQ(0, handed);
    EXPECT_FALSE(input->isOpen());
}

TEST_F(TakeRecorderTest, AnInputThatStopsDeliveringIsCutWhenAsked) {
    // On the real clock: a turn that ended just now is not overdue yet.
    const SteadyTime now = std::chrono::steady_clock::now();
    ASSERT_EQ(InputResult::Ok, recorder->start(kRate, ""));
    input->feed(ramp(1, 10), now - 10ms);
    std::vector<int16_t> take;
    recorder->finish(now - 5ms, 10, [&](std::vector<int16_t> t) { take = std::move(t); });
    EXPECT_TRUE(take.empty());
    recorder->finishOverdue(1h);
    EXPECT_TRUE(take.empty()) << "cut before it was overdue";
    recorder->finishNow();
    EXPECT_EQ((std::vector<int16_t>{6, 7, 8, 9, 10, 0, 0, 0, 0, 0}), take);
    ui.runPending(); // the input closes once the UI thread is back in its loop
    EXPECT_FALSE(input->isOpen());

    // A turn that ended long ago is cut by the overdue check.
    take.clear();
    ASSERT_EQ(InputResult::Ok, recorder->start(kRate, ""));
    input->feed(ramp(1, 10), now - 10s);
    recorder->finish(now - 10s, 20, [&](std::vector<int16_t> t) { take = std::move(t); });
    recorder->finishOverdue(1500ms);
    EXPECT_EQ(20u, take.size());
}

TEST_F(TakeRecorderTest, ARefusedInputIsReportedAndRecordsNothing) {
    for (InputResult r :
         {InputResult::NoDevice, InputResult::Busy, InputResult::Denied, InputResult::NoServer}) {
        input->openResult = r;
        EXPECT_EQ(r, recorder->start(kRate, "gone"));
        EXPECT_FALSE(recorder->active());
        int handed = 0;
        recorder->finish(t0, 10, [&](std::vector<int16_t>) { ++handed; });
        recorder->finishNow();
        EXPECT_EQ(0, handed);
    }
    EXPECT_EQ("fake input refused", recorder->lastError());
}
