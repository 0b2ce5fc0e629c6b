// The sound-server device against a private PulseAudio daemon with a null
// sink: every sample arrives unchanged, done events come after the sound,
// a reset cuts, a bad format is refused, and a lost server is survived.
#include "audio/PulseDevice.h"
#include "audio/DeviceFactory.h"
#include "PulseRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr unsigned kRate = 44100;

tWAVEFORMATEX stereo16(unsigned rate = kRate) {
    tWAVEFORMATEX f;
    f.wFormatTag = 1;
    f.nChannels = 2;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = rate * 4;
    return f;
}

// Noise with no silent frame, so its first and last sample are found in a recording.
std::vector<char> noise(double seconds, uint32_t seed) {
    std::vector<char> pcm(size_t(seconds * kRate) * 4);
    uint32_t x = seed;
    for (size_t i = 0; i < pcm.size(); i += 2) {
        x = x * 1664525u + 1013904223u;
        int16_t s = int16_t((x >> 16) & 0x3fff) + 200;
        if (x & 0x8000) s = int16_t(-s);
        std::memcpy(&pcm[i], &s, 2);
    }
    return pcm;
}

struct DoneLog {
    std::mutex mutex;
    std::vector<wavehdr_tag*> blocks;
    std::vector<std::thread::id> threads;
    OutputDevice::Notify notify() {
        return [this](wavehdr_tag* b) {
            std::lock_guard<std::mutex> lock(mutex);
            blocks.push_back(b);
            threads.push_back(std::this_thread::get_id());
        };
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks.size();
    }
    bool waitFor(size_t n, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (count() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
        return count() >= n;
    }
};

class PulseDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!rig.start(kRate)) GTEST_SKIP() << "no private PulseAudio here: " << rig.why();
    }
    svk::test::PulseRig rig;
};

wavehdr_tag blockOver(const std::vector<char>& pcm) {
    wavehdr_tag h;
    h.lpData = pcm.data();
    h.dwBufferLength = uint32_t(pcm.size());
    return h;
}

// The recording holds `expected` exactly once, surrounded by silence only.
void expectPlayedExactly(const std::vector<char>& recorded, const std::vector<char>& expected) {
    const long first = svk::test::firstSoundFrame(recorded);
    const long last = svk::test::lastSoundFrame(recorded);
    ASSERT_GE(first, 0) << "nothing was heard";
    ASSERT_EQ(size_t(last - first + 1) * 4, expected.size()) << "samples lost or added";
    EXPECT_EQ(0, std::memcmp(&recorded[size_t(first) * 4], expected.data(), expected.size()))
        << "samples changed on the way";
}

} // namespace

TEST_F(PulseDeviceTest, PlaysChainedBlocksBitExactAndReportsEachDone) {
    svk::PulseDevice device;
    DoneLog log;
    ASSERT_EQ(DeviceResult::Ok, device.open(stereo16(), log.notify())) << device.lastError();
    ASSERT_TRUE(rig.startRecording());
    // Two blocks queued back to back play as one continuous sound.
    const auto a = noise(0.4, 1), b = noise(0.3, 2);
    auto ha = blockOver(a), hb = blockOver(b);
    const auto t0 = std::chrono::steady_clock::now();
    device.write(&ha);
    device.write(&hb);
    ASSERT_TRUE(log.waitFor(2, 5s));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 650ms) << "done reported before the sound could have played";
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        EXPECT_EQ(&ha, log.blocks[0]);
        EXPECT_EQ(&hb, log.blocks[1]);
        EXPECT_NE(std::this_thread::get_id(), log.threads[0]);
    }
    std::this_thread::sleep_for(300ms);
    auto recorded = rig.stopRecording();
    device.close();
    std::vector<char> both = a;
    both.insert(both.end(), b.begin(), b.end());
    expectPlayedExactly(recorded, both);
}

TEST_F(PulseDeviceTest, ShortBlockBelowTheServersPrebufferStillPlaysToItsEnd) {
    svk::PulseDevice device;
    DoneLog log;
    ASSERT_EQ(DeviceResult::Ok, device.open(stereo16(), log.notify()));
    ASSERT_TRUE(rig.startRecording());
    const auto a = noise(0.005, 3);
    auto ha = blockOver(a);
    device.write(&ha);
    ASSERT_TRUE(log.waitFor(1, 3s));
    std::this_thread::sleep_for(300ms);
    auto recorded = rig.stopRecording();
    device.close();
    expectPlayedExactly(recorded, a);
}

TEST_F(PulseDeviceTest, ResetCutsAtOnceAndReturnsTheBlockBeforeItReturns) {
    svk::PulseDevice device;
    DoneLog log;
    ASSERT_EQ(DeviceResult::Ok, device.open(stereo16(), log.notify()));
    ASSERT_TRUE(rig.startRecording());
    const auto longSound = noise(3.0, 4), next = noise(0.2, 5);
    auto hl = blockOver(longSound), hn = blockOver(next);
    device.write(&hl);
    std::this_thread::sleep_for(300ms);
    device.reset();
    EXPECT_EQ(1u, log.count()) << "the cut block comes back during reset";
    device.write(&hn);
    ASSERT_TRUE(log.waitFor(2, 3s));
    std::this_thread::sleep_for(300ms);
    auto recorded = rig.stopRecording();
    device.close();
    // The recording ends with the whole second sound, and the first was cut
    // well before its end.
    const long last = svk::test::lastSoundFrame(recorded);
    ASSERT_GE(last, long(next.size() / 4));
    const size_t tail = size_t(last + 1) * 4 - next.size();
    EXPECT_EQ(0, std::memcmp(&recorded[tail], next.data(), next.size()));
    const long first = svk::test::firstSoundFrame(recorded);
    EXPECT_LT(size_t(last - first + 1) * 4, longSound.size() / 2);
}

TEST_F(PulseDeviceTest, RefusesFormatsItCannotPlay) {
    svk::PulseDevice device;
    DoneLog log;
    auto f = stereo16();
    f.wBitsPerSample = 12;
    EXPECT_EQ(DeviceResult::BadFormat, device.open(f, log.notify()));
    f = stereo16();
    f.wFormatTag = 3;
    EXPECT_EQ(DeviceResult::BadFormat, device.open(f, log.notify()));
    // A refused format leaves the device usable.
    EXPECT_EQ(DeviceResult::Ok, device.open(stereo16(), log.notify()));
}

TEST_F(PulseDeviceTest, SurvivesTheServerGoingAwayAndPlaysAgainWhenItIsBack) {
    svk::PulseDevice device;
    DoneLog log;
    std::atomic<int> losses{0};
    device.onLost = [&losses] { ++losses; };
    ASSERT_EQ(DeviceResult::Ok, device.open(stereo16(), log.notify()));
    const auto a = noise(2.0, 6), b = noise(0.2, 7);
    auto ha = blockOver(a), hb = blockOver(b);
    device.write(&ha);
    std::this_thread::sleep_for(200ms);
    rig.stop();
    // The block in flight comes back, so a drill waiting for its end goes on,
    // and the loss is reported once.
    ASSERT_TRUE(log.waitFor(1, 3s)) << "the block in flight was never returned";
    EXPECT_EQ(&ha, log.blocks.back());
    EXPECT_GE(losses.load(), 1);
    device.write(&hb); // the server is gone: nothing plays, it comes back at once
    ASSERT_TRUE(log.waitFor(2, 1s));
    EXPECT_EQ(&hb, log.blocks.back());
    ASSERT_TRUE(rig.start(kRate)) << rig.why();
    device.write(&hb);
    ASSERT_TRUE(log.waitFor(3, 3s));
    EXPECT_EQ(&hb, log.blocks.back());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(3u, log.count()) << "a block reported done twice";
}

TEST(PulseDeviceNoServer, OpeningWithoutAServerSaysTheDeviceIsNotWorking) {
    // The library is being loaded in the background as the player does at
    // start; the opening waits for that load.
    svk::preloadSoundServerLibrary();
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/svk-no-server", 1);
    svk::PulseDevice device;
    const DeviceResult rc = device.open(stereo16(), [](wavehdr_tag*) {});
    if (old)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    EXPECT_EQ(DeviceResult::NoDevice, rc);
    EXPECT_EQ("ERROR : waveOutOpen(音声デバイスが動作していません。)", svk::openFailureBoxText(rc));
}
