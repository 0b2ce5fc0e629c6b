// The comparison sound: the layouts as pure data, and the model-left /
// take-right sound played through the sound-server output to a private
// PulseAudio null sink, where its monitor must hold the model in the left
// channel and the take in the right, sample for sample.
#include "takes/StereoCompare.h"
#include "PulseRig.h"
#include "audio/PulseDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using svk::takes::CompareMode;
using svk::takes::compareSound;

// Each case is a model, a take, a mode, a channel count and a pause, checked against the exact
// interleaved samples; the first case's pause of 5 leaves no gap, so the pause applies only when
// the two play one after the other.
TEST(CompareSound, LayoutsOfModelAndTake) {
    const std::vector<int16_t> model{1, 2, 3}, take{-7, -8};
    struct Case {
        const char* what;
        CompareMode mode;
        unsigned channels;
        size_t pause;
        std::vector<int16_t> expected;
    };
    // Mono mixing halves the sum: (1 + -7) / 2 = -3, (2 + -8) / 2 = -3, and (3 + 0) / 2 = 1 once
    // the shorter take is padded with zero.
    const Case cases[] = {
        {"at once, stereo: model left, take right, the shorter padded",
         CompareMode::ModelLeftTakeRight,
         2,
         5,
         {1, -7, 2, -8, 3, 0}},
        {"at once, mono lesson: mixed and halved",
         CompareMode::ModelLeftTakeRight,
         1,
         0,
         {-3, -3, 1}},
        {"one after the other, stereo, with a pause",
         CompareMode::ModelThenTake,
         2,
         2,
         {1, 1, 2, 2, 3, 3, 0, 0, 0, 0, -7, -7, -8, -8}},
        {"one after the other, mono", CompareMode::ModelThenTake, 1, 1, {1, 2, 3, 0, -7, -8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, compareSound(model, take, c.mode, c.channels, c.pause));
    }
    // Full-scale samples are not clipped or wrapped when mixed.
    EXPECT_EQ(
        (std::vector<int16_t>{-32768, 32767}),
        compareSound({-32768, 32767}, {-32768, 32767}, CompareMode::ModelLeftTakeRight, 1, 0));
}

TEST(CompareSound, ModelAndTakeArriveBitExactInTheirEarsThroughTheSoundServer) {
    constexpr unsigned kRate = 44100;
    svk::test::PulseRig rig;
    if (!rig.start(kRate)) GTEST_SKIP() << "no private PulseAudio: " << rig.why();
    // Neither channel is ever silent, so the first sound frame is the first frame.
    std::vector<int16_t> model(kRate / 2), take(kRate / 3);
    for (size_t i = 0; i < model.size(); ++i)
        model[i] = int16_t(1000 + (i * 37) % 9000);
    for (size_t i = 0; i < take.size(); ++i)
        take[i] = int16_t(-1000 - int((i * 53) % 7000));
    // With no pause the stereo sound is as long as the longer input, the model's kRate / 2 frames
    // against the take's kRate / 3.
    auto sound = compareSound(model, take, CompareMode::ModelLeftTakeRight, 2, 0);

    svk::PulseDevice device;
    tWAVEFORMATEX f;
    f.wFormatTag = 1;
    f.nChannels = 2;
    f.nSamplesPerSec = kRate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    // Each frame is 4 bytes, two channels of 16-bit PCM, so the rate of bytes is kRate * 4.
    f.nAvgBytesPerSec = kRate * 4;
    std::atomic<bool> done{false};
    ASSERT_EQ(DeviceResult::Ok, device.open(f, [&](wavehdr_tag*) { done = true; }))
        << device.lastError();
    ASSERT_TRUE(rig.startRecording());
    wavehdr_tag block;
    block.lpData = reinterpret_cast<const char*>(sound.data());
    // The length is in bytes: two per int16 sample.
    block.dwBufferLength = uint32_t(sound.size() * 2);
    device.write(&block);
    // The done callback is polled for up to 5 s, 1000 waits of 5 ms.
    for (int i = 0; i < 1000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(done);
    // A further 300 ms lets the sink's monitor take in the last frames before recording stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto recorded = rig.stopRecording();
    device.close();

    const long first = svk::test::firstSoundFrame(recorded);
    const long last = svk::test::lastSoundFrame(recorded);
    ASSERT_GE(first, 0) << "nothing was heard";
    ASSERT_EQ(size_t(last - first + 1), model.size()) << "frames lost or added";
    std::vector<int16_t> left, right;
    for (long fr = first; fr <= last; ++fr) {
        int16_t lr[2];
        // Recorded data is raw bytes, 4 per stereo frame, left sample first.
        std::memcpy(lr, &recorded[size_t(fr) * 4], 4);
        left.push_back(lr[0]);
        right.push_back(lr[1]);
    }
    EXPECT_EQ(model, left) << "the model changed on its way to the left ear";
    // The take is padded with zeros to the model's length, as compareSound padded the right
    // channel.
    take.resize(model.size(), 0);
    EXPECT_EQ(take, right) << "the take changed on its way to the right ear";
}
