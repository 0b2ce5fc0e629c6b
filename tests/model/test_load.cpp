// Loading through the file system into the one model, player and
// announcement buffer: success, all-or-nothing failure, read-only files and
// a device that refuses to open.
#include "LessonFixtures.h"
#include "audio/LessonReadAhead.h"
#include "audio/StandInDevice.h"
#include "audio/WaveOutDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace svk;
using namespace svk::test;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary directory, named after the process id and the test, so runs in
// parallel never share files. It also gets an empty model, an empty announcement buffer and a
// player whose device is a StandInDevice.
class Load : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("svk-load-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // The raw pointer is taken before the unique_ptr moves into the player. After the move
        // `dev` is empty, so `device_` is the only way a test can read the device's open and close
        // counts.
        auto dev = std::make_unique<StandInDevice>();
        device_ = dev.get();
        // The callback given to the player answers 1 for any argument.
        player_ = std::make_unique<TWaveOutPl>([](int) { return 1; }, std::move(dev));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the bytes verbatim in binary mode and returns the full path. The temporary ofstream
    // is closed at the end of the statement, so the file is complete before the path is used.
    std::string write(const std::string& name, const std::vector<char>& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
        return p.string();
    }

    fs::path dir_;
    // The target of every load. Tests compare it against snapshots to see whether a load changed
    // it.
    TDorBase model_;
    std::unique_ptr<TWaveOutPl> player_;
    StandInDevice* device_ = nullptr;
    // The buffer the model's announcement pointer must point into after a load with an
    // announcement.
    svk::SampleBuffer announce_;
};

// A load must not copy the samples. The model's pointers must lead into the player's own buffer
// and into `announce_`.
TEST_F(Load, LoadedLessonPointsAtThePlayersSamplesAndTheAnnouncement) {
    TDorBase src = smallModel();
    const std::string path = write("a.svk", lessonBytes(src, {.announcement = true}));
    loadLesson(path, model_, *player_, announce_);

    EXPECT_EQ(model_.EWdCt(), 8);
    EXPECT_EQ(model_.pSource, player_->getSourcePtr());
    // Five seconds at 8000 frames per second, 4 bytes per frame: 5 × 8000 × 4 = 160000 bytes.
    EXPECT_EQ(model_.SourceBytes, 5u * 8000 * 4);
    EXPECT_EQ(model_.getDataFormat.nSamplesPerSec, 8000u);
    EXPECT_EQ(model_.pAnnounce, announce_.data());
    EXPECT_EQ(model_.AnnounceBytes, announce_.size());
    // The announcement audio is one second in the same format: 8000 × 4 = 32000 bytes.
    EXPECT_EQ(announce_.size(), 8000u * 4);
    EXPECT_EQ(device_->opens, 1);
    EXPECT_TRUE(player_->OnOpen);
    // The current data record must be `oDataNormal`, whose `nx` points back at itself and whose
    // `fin` flag is set.
    EXPECT_EQ(player_->pCurData, &player_->oDataNormal);
    EXPECT_EQ(player_->oDataNormal.nx, &player_->oDataNormal);
    EXPECT_TRUE(player_->oDataNormal.fin);
    // The samples arrive unchanged.
    const auto ramp = rampSamples(smallFormat(), 5.0);
    // The fixture wrote a ramp, so any reordering or conversion of the bytes would show up here.
    EXPECT_EQ(std::vector<char>(model_.pSource, model_.pSource + model_.SourceBytes), ramp);
}

// A load that fails at any stage must leave the model, the player's samples and the announcement
// untouched, pointers included.
TEST_F(Load, FailedLoadLeavesThePreviousLessonExactlyAsItWas) {
    TDorBase src = smallModel();
    loadLesson(write("good.svk", lessonBytes(src, {.announcement = true})), model_, *player_,
               announce_);
    // Changing the overlap and the selection after the good load lets the checks tell a model that
    // was kept from one that was reset or reloaded.
    model_.EOvlp = 42.0;
    model_.SelectWPS(kTypeWord, 5);
    const TDorBase before = model_;
    // Addresses are captured, not only contents, so the test also catches a failed load that
    // swapped in equal copies.
    const char* samples = player_->getSourcePtr();
    const char* announcement = announce_.data();
    const std::vector<char> announceCopy(announce_.data(), announce_.data() + announce_.size());

    TDorBase other = randomModel(7);
    auto bad = lessonBytes(other, {.announcement = true});
    // Cutting the last 5 bytes makes the read fail near the end, after every earlier block has
    // parsed. This tests that nothing is committed before the whole file is read.
    bad.resize(bad.size() - 5); // ends inside the announcement spans
    EXPECT_THROW(loadLesson(write("bad.svk", bad), model_, *player_, announce_), FormatError);
    EXPECT_THROW(loadLesson((dir_ / "missing.svk").string(), model_, *player_, announce_),
                 OpenError);
    // A directory passed as the lesson path is an OpenError, like a missing file.
    EXPECT_THROW(loadLesson(dir_.string(), model_, *player_, announce_), OpenError);

    EXPECT_EQ(model_.DorTitle, before.DorTitle);
    EXPECT_EQ(model_.EWdCt(), before.EWdCt());
    EXPECT_EQ(model_.EWd().size(), before.EWd().size());
    // Still 5, the word chosen by `SelectWPS(kTypeWord, 5)` before the failed loads.
    EXPECT_EQ(model_.EWdNw, 5);
    EXPECT_EQ(model_.LsnClst.size(), before.LsnClst.size());
    EXPECT_EQ(model_.EOvlp, 42.0);
    EXPECT_EQ(model_.pSource, samples);
    EXPECT_EQ(player_->getSourcePtr(), samples);
    EXPECT_EQ(model_.pAnnounce, announcement);
    EXPECT_EQ(std::vector<char>(announce_.data(), announce_.data() + announce_.size()),
              announceCopy);
    // Still 1: none of the three failed loads reopened the device.
    EXPECT_EQ(device_->opens, 1);
}

TEST_F(Load, SecondLoadKeepsPanelOverlapAndDropsAnAbsentAnnouncement) {
    TDorBase src = smallModel();
    loadLesson(write("a.svk", lessonBytes(src, {.announcement = true})), model_, *player_,
               announce_);
    model_.EOvlp = 12.5;
    model_.LsnCur.fg = true;
    TDorBase second = randomModel(3);
    // The second file has neither lessons nor an announcement, so every table from the first file
    // has to be cleared.
    loadLesson(write("b.svk", lessonBytes(second, {.lessons = false})), model_, *player_,
               announce_);
    // The panel's overlap survives a successful load, while the title and the tables come from the
    // new file.
    EXPECT_EQ(model_.EOvlp, 12.5);
    EXPECT_EQ(model_.DorTitle, second.DorTitle);
    EXPECT_EQ(model_.AncCt, 0);
    EXPECT_TRUE(model_.Anc.empty());
    EXPECT_TRUE(model_.LsnClst.empty());
    EXPECT_EQ(model_.pAnnounce, nullptr);
    EXPECT_TRUE(announce_.empty());
    EXPECT_EQ(device_->opens, 2);
    // One close and two opens show that the first recording's device was closed before the second
    // was opened.
    EXPECT_EQ(device_->closes, 1); // the device of the first recording was closed first
}

TEST_F(Load, ReadOnlyFileLoads) {
    TDorBase src = smallModel();
    const std::string path = write("ro.svk", lessonBytes(src));
    // Read permission only, for everyone: loading must not need write access to the lesson.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    loadLesson(path, model_, *player_, announce_);
    EXPECT_EQ(model_.EWdCt(), 8);
}

TEST_F(Load, RefusedDeviceLeavesTheLessonLoadedAndCanBeReplaced) {
    // This device answers every open with BadFormat, so the load reaches the device stage and
    // fails there.
    player_->setDevice(std::make_unique<StandInDevice>(DeviceResult::BadFormat));
    TDorBase src = smallModel();
    try {
        loadLesson(write("a.svk", lessonBytes(src)), model_, *player_, announce_);
        FAIL() << "device opened";
    } catch (const DeviceOpenError& e) {
        EXPECT_EQ(e.code(), DeviceResult::BadFormat);
        // The message is the fixed "waveOutOpen Error: " prefix followed by the reason text for
        // BadFormat.
        EXPECT_EQ(std::string(e.what()),
                  "waveOutOpen Error: "
                  "サポートされていないウェーブフォームオーディオ形式でオープンしようとしました。");
    }
    // The device is not open, yet the lesson is fully in place. A device failure is not
    // all-or-nothing the way a format failure is.
    EXPECT_FALSE(player_->OnOpen);
    EXPECT_EQ(model_.EWdCt(), 8);
    EXPECT_EQ(model_.pSource, player_->getSourcePtr());
    ASSERT_NE(model_.pSource, nullptr);

    // After a working device is swapped in, `woOpen` alone opens it, with no reload.
    player_->setDevice(std::make_unique<StandInDevice>());
    player_->woOpen();
    EXPECT_TRUE(player_->OnOpen);
}

// Every DeviceResult has a fixed reason text.
TEST(DeviceReasons, EachResultCodeHasItsText) {
    EXPECT_EQ(waveOutOpenReason(DeviceResult::NoDevice), "音声デバイスが動作していません。");
    EXPECT_EQ(waveOutOpenReason(DeviceResult::InUse),
              "指定されたリソースはすでに割り当てられています。");
    EXPECT_EQ(waveOutOpenReason(DeviceResult::NoDriver), "デバイスドライバが存在しません。");
    EXPECT_EQ(waveOutOpenReason(DeviceResult::NoMemory),
              "メモリを割り当てられないか、またはロックできません。");
    // For SyncOnly only the start of the text is compared: `rfind(prefix, 0) == 0` is a
    // starts-with test.
    EXPECT_EQ(waveOutOpenReason(DeviceResult::SyncOnly)
                  .rfind("デバイスが同期的であるにもかかわらず、WAVE_ALLOWSYNC "
                         "フラグを指定せずに",
                         0),
              0u);
    EXPECT_EQ(waveOutOpenReason(DeviceResult::Failed), "不明なエラー");
}

} // namespace

// The lesson read ahead on a worker is handed over only for the file it read
// and only to a load that starts from a fresh model; what it hands over is
// what a direct read gives, errors included.
TEST_F(Load, ReadAheadIsTakenOnlyForItsFileFromAFreshStart) {
    TDorBase src = smallModel();
    const std::string path = write("a.svk", lessonBytes(src, {.announcement = true}));

    // `read` is the worker's body. It runs concurrently while the refused `take` calls below are
    // made.
    LessonReadAhead ahead(path);
    std::thread worker([&] { ahead.read(); });
    TDorBase moved;
    // A model whose overlap differs from the default is not a fresh start, so the read-ahead is
    // refused.
    moved.EOvlp = 42.0; // a load that keeps another overlap must read for itself
    EXPECT_FALSE(ahead.take(path, moved, tWAVEFORMATEX{}));
    tWAVEFORMATEX loaded{};
    loaded.nChannels = 2;
    // A loaded format with 2 channels is not the zero format either, so this is refused too.
    EXPECT_FALSE(ahead.take(path, TDorBase{}, loaded));
    EXPECT_FALSE(ahead.take(path + "x", TDorBase{}, tWAVEFORMATEX{}));
    // Only an exact path, a default model and a zero format are accepted. The test joins the
    // worker after this call and expects a result.
    std::optional<ReadLessonResult> read = ahead.take(path, TDorBase{}, tWAVEFORMATEX{});
    worker.join();
    ASSERT_TRUE(read);
    // The result is handed over once; a second identical `take` gets nothing.
    EXPECT_FALSE(ahead.take(path, TDorBase{}, tWAVEFORMATEX{})) << "handed over once";

    LessonFile file = LessonFile::open(path);
    // The direct read takes the same fresh inputs, so both results must agree field for field.
    const ReadLessonResult direct = readLessonFile(file, TDorBase{}, tWAVEFORMATEX{});
    EXPECT_EQ(read->model.DorTitle, direct.model.DorTitle);
    EXPECT_EQ(read->model.EWdCt(), direct.model.EWdCt());
    EXPECT_EQ(read->model.LsnClst.size(), direct.model.LsnClst.size());
    EXPECT_EQ(read->format, direct.format);
    ASSERT_EQ(read->recording.size(), direct.recording.size());
    // The recording is compared byte for byte, not only by size.
    EXPECT_EQ(std::memcmp(read->recording.data(), direct.recording.data(), direct.recording.size()),
              0);
    EXPECT_EQ(read->announce.size(), direct.announce.size());

    LessonReadAhead missing((dir_ / "missing.svk").string());
    // `read` on a missing file does not throw. The OpenError comes out of `take`, so errors reach
    // the loader the same way a direct read would report them.
    missing.read();
    EXPECT_THROW(missing.take((dir_ / "missing.svk").string(), TDorBase{}, tWAVEFORMATEX{}),
                 OpenError);
}
