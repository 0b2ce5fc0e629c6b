// End to end: lesson elements loaded and mixed as the player does, played by
// the player through the sound-server device into a private null sink, and
// the sink's monitor compared with the mixed buffers sample for sample.
#include "LessonFixtures.h"
#include "audio/PulseDevice.h"
#include "PulseRig.h"
#include "audio/PcmPlayer.h"
#include "audio/UiQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Frame index in `rec` where `buf` starts, aligning their first sounding
// frames, or -1 when neither sounds.
long alignment(const std::vector<char>& rec, const std::vector<char>& buf) {
    const long r = svk::test::firstSoundFrame(rec), b = svk::test::firstSoundFrame(buf);
    return r < 0 || b < 0 || r < b ? -1 : r - b;
}

class PlayerSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        const tWAVEFORMATEX f = svk::test::smallFormat();
        if (!rig.start(f.nSamplesPerSec))
            GTEST_SKIP() << "no private PulseAudio here: " << rig.why();
        const auto bytes = svk::test::lessonBytes(svk::test::smallModel());
        path = rig.folder() + "/lesson.svk";
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(out);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        player = std::make_unique<TWaveOutPl>(
            [this](int code) {
                completions.push_back(code);
                return 1;
            },
            std::make_unique<svk::PulseDevice>());
        player->setPostToUi(ui.poster());
        svk::loadLesson(path, model, *player, announce);
        ASSERT_TRUE(player->OnOpen);
    }
    void TearDown() override {
        if (player) player->woClose();
    }

    std::vector<char> mix(int32_t tp, int32_t no, bool overlapped) {
        const uint32_t n = model.MixCount(tp, no, overlapped, 50, 0, false);
        std::vector<char> buf(n, 0);
        EXPECT_EQ(n, model.MixSet(tp, no, overlapped, 50, buf.data(), 0, false));
        return buf;
    }
    // Runs the UI queue until `n` completions arrived or the timeout passed.
    bool runUntil(size_t n, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (completions.size() < n && std::chrono::steady_clock::now() < end)
            ui.waitAndRun(10ms);
        return completions.size() >= n;
    }

    svk::test::PulseRig rig;
    std::string path;
    TDorBase model;
    svk::SampleBuffer announce;
    svk::UiQueue ui;
    std::unique_ptr<TWaveOutPl> player;
    std::vector<int> completions;
};

} // namespace

TEST_F(PlayerSoundTest, EveryMixedSampleIsHeardUnchangedAndInOrder) {
    // An overlapped sentence, then a plain word chained from its completion.
    auto sentence = mix(6, 0, true), word = mix(2, 3, false);
    ASSERT_FALSE(sentence.empty());
    ASSERT_FALSE(word.empty());
    ASSERT_TRUE(rig.startRecording());
    player->SetOptionWav(sentence.data(), uint32_t(sentence.size()));
    player->PlayOptionWav(0x11, false);
    ASSERT_TRUE(runUntil(1, 5s));
    player->SetOptionWav(word.data(), uint32_t(word.size()));
    player->PlayOptionWav(0x22, true);
    ASSERT_TRUE(runUntil(2, 5s));
    EXPECT_EQ((std::vector<int>{0x11, 0x22}), completions);
    std::this_thread::sleep_for(300ms);
    const auto rec = rig.stopRecording();

    const long at = alignment(rec, sentence);
    ASSERT_GE(at, 0) << "nothing was heard";
    ASSERT_LE(size_t(at) * 4 + sentence.size(), rec.size());
    EXPECT_EQ(0, std::memcmp(&rec[size_t(at) * 4], sentence.data(), sentence.size()))
        << "the sentence was not played bit for bit";
    // The word follows after at most a short silence, whole and unchanged,
    // and nothing sounds after it.
    std::vector<char> rest(rec.begin() + long(at) * 4 + long(sentence.size()), rec.end());
    const long wordAt = alignment(rest, word);
    ASSERT_GE(wordAt, 0);
    ASSERT_LE(size_t(wordAt) * 4 + word.size(), rest.size());
    EXPECT_EQ(0, std::memcmp(&rest[size_t(wordAt) * 4], word.data(), word.size()));
    std::vector<char> after(rest.begin() + wordAt * 4 + long(word.size()), rest.end());
    EXPECT_EQ(-1, svk::test::firstSoundFrame(after)) << "sound after the last buffer";
}

TEST_F(PlayerSoundTest, SecondRequestCutsTheFirst) {
    auto first = mix(6, 0, false), second = mix(2, 3, false);
    ASSERT_TRUE(rig.startRecording());
    player->SetOptionWav(first.data(), uint32_t(first.size()));
    player->PlayOptionWav(1, false);
    ui.runPending(); // the first block goes to the device
    std::this_thread::sleep_for(300ms);
    player->SetOptionWav(second.data(), uint32_t(second.size()));
    player->PlayOptionWav(2, false);
    ASSERT_TRUE(runUntil(1, 5s));
    std::this_thread::sleep_for(300ms);
    ui.runPending();
    EXPECT_EQ(std::vector<int>{2}, completions);
    const auto rec = rig.stopRecording();

    // The recording ends with the whole second buffer; the first was cut.
    const long last = svk::test::lastSoundFrame(rec),
               lastOfSecond = svk::test::lastSoundFrame(second);
    ASSERT_GE(last, lastOfSecond);
    const long secondAt = last - lastOfSecond;
    EXPECT_EQ(0, std::memcmp(&rec[size_t(secondAt) * 4], second.data(), second.size()));
    const long firstAt = alignment(rec, first);
    ASSERT_GE(firstAt, 0);
    EXPECT_LT(secondAt - firstAt, long(first.size() / 4)) << "the first buffer was not cut";
}

TEST_F(PlayerSoundTest, ServerLostWhilePlayingThenBackPlaysAgain) {
    auto sentence = mix(6, 0, false), word = mix(2, 3, false);
    player->SetOptionWav(sentence.data(), uint32_t(sentence.size()));
    player->PlayOptionWav(1, false);
    ui.runPending();
    std::this_thread::sleep_for(100ms);
    rig.stop(); // the server goes away in the middle of the sound
    runUntil(1, 1500ms);
    EXPECT_LE(completions.size(), 1u);
    const size_t before = completions.size();
    ASSERT_TRUE(rig.start(svk::test::smallFormat().nSamplesPerSec)) << rig.why();
    player->SetOptionWav(word.data(), uint32_t(word.size()));
    player->PlayOptionWav(2, false);
    ASSERT_TRUE(runUntil(before + 1, 5s)) << "no completion once the server was back";
    EXPECT_EQ(2, completions.back());
    runUntil(before + 2, 300ms);
    EXPECT_EQ(before + 1, completions.size()) << "a completion came twice";
}
