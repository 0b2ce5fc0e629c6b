// The takes store in a temporary folder: a take comes back sample for
// sample; each element keeps its newest takes and the store stays under its
// cap, the oldest going first; a save that meets a full disk (here: the file
// size limit) says so and leaves every earlier take and no partial file.
#include "takes/TakeStore.h"
#include "audio/SndfileApi.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>

namespace fs = std::filesystem;
using svk::takes::TakeError;
using svk::takes::TakeKey;
using svk::takes::TakeStore;

namespace {

constexpr unsigned kRate = 22050;
const std::string kHash = "0123456789abcdef0123456789abcdef";

// A sweep with noise: FLAC cannot shrink it to nothing, so sizes are real.
std::vector<int16_t> voice(size_t n, uint32_t seed) {
    std::vector<int16_t> v(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        v[i] = int16_t(int((x >> 16) & 0x1fff) - 0x1000 + int(8000 * ((i / 40) % 2 ? 1 : -1)));
    }
    return v;
}

class TakeStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/svk-takes-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        folder = tmpl;
    }
    void TearDown() override { fs::remove_all(folder); }
    std::vector<std::string> filesUnder() const {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        return out;
    }
    std::string folder;
};

} // namespace

TEST(SndfileApi, AMissingLibraryIsRefusedWithItsReason) {
    svk::SndfileApi api;
    std::string error;
    EXPECT_FALSE(svk::loadSndfileApi("libsvk-no-such-sndfile.so.1", api, error));
    EXPECT_NE(std::string::npos, error.find("libsvk-no-such-sndfile.so.1")) << error;
    EXPECT_FALSE(svk::loadSndfileApi("libc.so.6", api, error));
    EXPECT_NE(std::string::npos, error.find("sf_open")) << error;
    EXPECT_EQ(nullptr, api.open);
}

TEST_F(TakeStoreTest, ATakeComesBackSampleForSample) {
    TakeStore store(folder);
    const auto take = voice(kRate * 2 + 17, 1);
    const auto saved = store.save({kHash, 4, 12}, take, kRate, 1700000000123);
    ASSERT_TRUE(saved.ok()) << saved.detail;
    EXPECT_EQ(".flac", fs::path(saved.path).extension());
    const auto listed = store.takesOf({kHash, 4, 12});
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ(saved.path, listed[0].path);
    EXPECT_EQ(1700000000123, listed[0].timeMs);
    EXPECT_LT(listed[0].bytes, take.size() * 2) << "not compressed";
    std::vector<int16_t> back;
    unsigned rate = 0;
    ASSERT_TRUE(store.load(saved.path, back, rate).ok());
    EXPECT_EQ(kRate, rate);
    EXPECT_EQ(take, back);
    EXPECT_TRUE(store.takesOf({kHash, 4, 13}).empty()) << "another element sees the take";

    // A damaged file is refused with its reason, never read as a take.
    const std::string bad = folder + "/bad.flac";
    FILE* f = std::fopen(bad.c_str(), "wb");
    std::fputs("fLaC and then nothing sensible", f);
    std::fclose(f);
    const auto r = store.load(bad, back, rate);
    EXPECT_EQ(TakeError::Unreadable, r.error);
    EXPECT_FALSE(r.detail.empty());
}

TEST_F(TakeStoreTest, EachElementKeepsItsNewestTakesAndTheCapDropsTheOldest) {
    TakeStore store(folder);
    store.setLimits({3, 1ull << 40});
    const TakeKey a{kHash, 5, 1}, b{kHash, 5, 2};
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(store.save(a, voice(4000, i), kRate, 1000 + i).ok());
    ASSERT_TRUE(store.save(b, voice(4000, 9), kRate, 1003).ok());
    store.waitForPrune();
    auto kept = store.takesOf(a);
    ASSERT_EQ(3u, kept.size());
    EXPECT_EQ(1004, kept[0].timeMs);
    EXPECT_EQ(1002, kept[2].timeMs);
    EXPECT_EQ(1u, store.takesOf(b).size());

    // A cap that holds about two takes: the oldest go first, whichever element.
    const auto all = store.allTakes();
    ASSERT_EQ(4u, all.size());
    store.setLimits({3, all[2].bytes + all[3].bytes + 10});
    store.prune();
    std::vector<int64_t> left;
    for (const auto& t : store.allTakes())
        left.push_back(t.timeMs);
    EXPECT_EQ((std::vector<int64_t>{1003, 1004}), left);
    // A cap below one take keeps the newest one.
    store.setLimits({3, 1});
    store.prune();
    ASSERT_EQ(1u, store.allTakes().size());
    EXPECT_EQ(1004, store.allTakes()[0].timeMs);
}

TEST_F(TakeStoreTest, AFullDiskIsToldAndLosesNothingElse) {
    TakeStore store(folder);
    const TakeKey key{kHash, 5, 1};
    const auto first = voice(8000, 1);
    ASSERT_TRUE(store.save(key, first, kRate, 1000).ok());

    // Past the file size limit a write fails with EFBIG (the signal that
    // would end the process is ignored), as a write to a full disk fails.
    struct rlimit old {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    const auto r = store.save(key, voice(kRate * 3, 2), kRate, 2000);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(TakeError::DiskFull, r.error) << r.detail;
    EXPECT_FALSE(r.detail.empty());
    EXPECT_EQ((std::vector<std::string>{"take-000000000001000.flac"}), filesUnder())
        << "a partial file was left or an earlier take lost";
    std::vector<int16_t> back;
    unsigned rate = 0;
    ASSERT_TRUE(store.load(store.takesOf(key)[0].path, back, rate).ok());
    EXPECT_EQ(first, back);
    // Room again: the next save works.
    EXPECT_TRUE(store.save(key, voice(kRate, 3), kRate, 3000).ok());
    EXPECT_EQ(2u, store.takesOf(key).size());
}

// Pruning deletes files by the thousand: it runs as a job on the worker,
// after a save and after the learner lowers the cap, never inside the call.
TEST_F(TakeStoreTest, PruningIsAJobForTheWorkerAfterASaveAndALowerCap) {
    TakeStore store(folder);
    std::vector<std::function<void()>> jobs;
    store.setPruneWorker([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
    store.setLimits({1, 1ull << 40});
    const TakeKey a{kHash, 5, 1}, b{kHash, 5, 2};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(store.save(a, voice(2000, i), kRate, 1000 + i).ok());
    EXPECT_EQ(3u, store.takesOf(a).size()) << "the save pruned in the caller's thread";
    ASSERT_EQ(1u, jobs.size()) << "one pending pruning serves every save before it runs";
    jobs.front()();
    jobs.clear();
    EXPECT_EQ(1u, store.takesOf(a).size());

    store.setLimits({5, 1ull << 40}); // a higher cap has nothing to prune
    ASSERT_TRUE(store.save(b, voice(2000, 7), kRate, 2000).ok());
    jobs.front()();
    jobs.clear();
    store.setLimits({5, 1});
    EXPECT_EQ(2u, store.allTakes().size()) << "the lower cap pruned in the caller's thread";
    ASSERT_EQ(1u, jobs.size());
    jobs.front()();
    ASSERT_EQ(1u, store.allTakes().size());
    EXPECT_EQ(2000, store.allTakes()[0].timeMs);
}

// The store's own worker prunes by itself, and a store that goes while it
// prunes waits for it.
TEST_F(TakeStoreTest, TheOwnWorkerPrunesTenThousandTakes) {
    const fs::path element = fs::path(folder) / kHash / "5-1";
    fs::create_directories(element);
    const auto one = voice(400, 1);
    std::vector<char> bytes;
    svk::takes::TakeResult r;
    ASSERT_TRUE(svk::takes::encodeFlac(one, kRate, bytes, r)) << r.detail;
    for (int i = 0; i < 10000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "take-%015d.flac", i);
        std::ofstream(element / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    TakeStore store(folder);
    store.setLimits({3, 1ull << 40});
    store.setLimits({2, 1ull << 40});
    store.waitForPrune();
    EXPECT_EQ(2u, store.takesOf({kHash, 5, 1}).size());
}

// A save that fails leaves no empty folder of its element or lesson behind,
// and a link planted at any temporary name is never written through.
TEST_F(TakeStoreTest, AFailedSaveLeavesNoEmptyFolderAndPlantedLinksStayUntouched) {
    TakeStore store(folder);
    struct rlimit old {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    const auto r = store.save({kHash, 5, 1}, voice(kRate * 3, 2), kRate, 1000);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(fs::is_empty(folder)) << "an empty element or lesson folder was left";

    const fs::path element = fs::path(folder) / kHash / "5-1";
    fs::create_directories(element);
    const fs::path outside = fs::path(folder) / "outside.txt";
    std::ofstream(outside) << "keep";
    for (const char* planted : {"take-000000000002000.flac.part", "take-000000000002000.flac.tmp"})
        fs::create_symlink(outside, element / planted);
    ASSERT_TRUE(store.save({kHash, 5, 1}, voice(2000, 3), kRate, 2000).ok());
    std::ifstream in(outside);
    EXPECT_EQ("keep", std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_FALSE(fs::is_symlink(element / "take-000000000002000.flac"));
}
