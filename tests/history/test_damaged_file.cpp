// Opening a damaged history: the file is kept aside under a time-stamped name
// with its bytes unchanged, a new history starts, and the result says so in
// Japanese. A history from a newer program is left alone.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "HistoryTestUtil.h"
#include "history/HistoryStore.h"

using namespace svk::history;
using namespace svk::history::testing;

namespace {

// A real history with enough judgements to span many pages.
void writeHistory(const std::string& path, int count) {
    // Opens with an empty post function. The store is released when the function returns, before
    // the caller damages the file.
    OpenResult r = HistoryStore::open(path, {});
    ASSERT_TRUE(r.store);
    for (int i = 0; i < count; ++i)
        r.store->record(judgement("0123456789abcdef0123456789abcdef", ElementKind::Sentence,
                                  i % 300, i % 3 ? Verdict::Ok : Verdict::Not, kT0 + i * kHour));
}

// Opening in in|out mode replaces the bytes at offset in place, without truncating the rest of the
// file.
void overwrite(const std::string& path, std::size_t offset, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(offset));
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// The name becomes the suffix of the test's name. The action writes a damaged file at the given
// path.
struct DamageCase {
    const char* name;
    std::function<void(const std::string&)> damage;
};

class DamagedHistory : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedHistory, IsKeptAsideAndReported) {
    ScratchDir dir;
    const std::string path = dir.file("history.sqlite3");
    GetParam().damage(path);
    // The bytes are read after damaging, so the comparison below shows that the copy kept aside is
    // the damaged file unchanged.
    const std::string before = readBytes(path);

    OpenResult r = HistoryStore::open(path, {});
    ASSERT_EQ(r.status, OpenResult::Status::RecoveredFromDamage) << r.message.full();
    EXPECT_EQ(r.message.failure, HistoryFailure::RecoveredFromDamage);
    EXPECT_EQ(r.message.path, r.damagedCopyPath); // the learner is told where it was kept
    EXPECT_FALSE(r.message.detail.empty());
    // rfind from position 0 checks that the copy's name begins with the history path followed by
    // ".damaged-".
    EXPECT_EQ(r.damagedCopyPath.rfind(path + ".damaged-", 0), 0u) << r.damagedCopyPath;
    EXPECT_EQ(readBytes(r.damagedCopyPath), before);

    // The new history works.
    bool stored = false;
    r.store->record(judgement("aa", ElementKind::Word, 1, Verdict::Ok, kT0),
                    [&](const StoredReport& s) { stored = s.stored; });
    r.store->flush();
    EXPECT_TRUE(stored);
    // Releases the new store before the same path is opened a second time.
    r.store.reset();

    // Opening again finds the new history sound, and keeps the damaged copy.
    OpenResult again = HistoryStore::open(path, {});
    EXPECT_EQ(again.status, OpenResult::Status::Opened) << again.message.full();
    EXPECT_EQ(readBytes(r.damagedCopyPath), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedHistory,
                         ::testing::Values(DamageCase{"NotADatabase",
                                                      [](const std::string& p) {
                                                          // 9000 bytes of 'x', with no database header at all.
                                                          std::ofstream(p, std::ios::binary)
                                                              << std::string(9000, 'x');
                                                      }},
                                           DamageCase{"HeaderOverwritten",
                                                      [](const std::string& p) {
                                                          writeHistory(p, 200);
                                                          // Replaces the start of the file, where SQLite keeps
                                                          // its header string.
                                                          overwrite(p, 0, "this is no header");
                                                      }},
                                           DamageCase{"TablePageOverwritten",
                                                      [](const std::string& p) {
                                                          writeHistory(p, 3000);
                                                          // Counting 4096-byte pages from zero, this offset is
                                                          // 8 bytes into page 6. The 3000 bytes of 0xA5 fall
                                                          // inside the tables of a 3000-judgement history.
                                                          overwrite(p, 4096 * 6 + 8,
                                                                    std::string(3000, '\xa5'));
                                                      }},
                                           DamageCase{"CutShort",
                                                      [](const std::string& p) {
                                                          writeHistory(p, 3000);
                                                          // Halving the length drops the later pages of the
                                                          // history.
                                                          std::filesystem::resize_file(
                                                              p, std::filesystem::file_size(p) / 2);
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryOpen, LeavesAHistoryOfANewerProgramAlone) {
    ScratchDir dir;
    const std::string path = dir.file("history.sqlite3");
    writeHistory(path, 5);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Gives the file a schema version of 99, as a program newer than this one would have written.
    sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::string before = readBytes(path);

    OpenResult r = HistoryStore::open(path, {});
    EXPECT_EQ(r.status, OpenResult::Status::Failed);
    EXPECT_FALSE(r.store);
    EXPECT_EQ(r.message.failure, HistoryFailure::NewerVersion);
    // The detail must name the version that was found.
    EXPECT_NE(r.message.detail.find("99"), std::string::npos);
    EXPECT_EQ(readBytes(path), before);
    // Counting the entries in the folder checks that no damaged copy and no new file appeared
    // beside the history.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1) << "nothing moved aside or created";
}

TEST(HistoryOpen, FailsWithAMessageWhereTheFolderCannotBeMade) {
    ScratchDir dir;
    // A regular file where a folder is expected, so the folders below it cannot be created and the
    // open must fail.
    std::ofstream(dir.file("plainfile")) << "x";
    OpenResult r = HistoryStore::open(dir.file("plainfile/sub/history.sqlite3"), {});
    EXPECT_EQ(r.status, OpenResult::Status::Failed);
    EXPECT_EQ(r.message.failure, HistoryFailure::NotOpened);
    // The detail must mention the part of the path that blocked the open.
    EXPECT_NE(r.message.detail.find("plainfile"), std::string::npos);
}

} // namespace
