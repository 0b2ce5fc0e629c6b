// Judgements that cannot be stored at once are kept in memory and stored on a
// later try: a lock held by another program longer than the wait, a full disk,
// a read-only file; the holder hears their number once per change, and the
// judgements' own callbacks only when they are finally stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "HistoryTestUtil.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"

using namespace svk::history;
using namespace svk::history::testing;
using namespace std::chrono_literals;

namespace {

const std::string kLesson = "a1b2c3d4e5f60718293a4b5c6d7e8f90";

// A store whose callbacks the test runs, with what they said.
struct Watched {
    ScratchDir dir;
    std::string path = dir.file("history.sqlite3");
    std::mutex mutex;
    std::deque<std::function<void()>> posted;
    std::unique_ptr<HistoryStore> store;
    OpenResult opened;
    std::vector<int> heldSeen;
    ErrorText lastWhy;
    int stored = 0, failed = 0;

    void open() {
        opened = HistoryStore::open(path, [this](std::function<void()> f) {
            std::lock_guard lock(mutex);
            posted.push_back(std::move(f));
        });
        store = std::move(opened.store);
        ASSERT_TRUE(store) << opened.message.full();
        store->setRetryInterval(30ms);
        store->setHeldHandler([this](int n, const ErrorText& why) {
            if (heldSeen.empty() || heldSeen.back() != n) heldSeen.push_back(n);
            lastWhy = why;
        });
    }
    void record(int no) {
        store->record(judgement(kLesson, ElementKind::Sentence, no, Verdict::Ok, kT0 + no),
                      [this](const StoredReport& r) { (r.stored ? stored : failed)++; });
    }
    void drain() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(mutex);
            now.swap(posted);
        }
        for (auto& f : now)
            f();
    }
    // Runs the callbacks until cond holds or fifteen seconds pass (a lock
    // is waited for five).
    bool drainUntil(const std::function<bool()>& cond) {
        const auto end = std::chrono::steady_clock::now() + 15s;
        while (!cond() && std::chrono::steady_clock::now() < end) {
            drain();
            std::this_thread::sleep_for(5ms);
        }
        drain();
        return cond();
    }
    int rows() {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM judgement", -1, &st, nullptr);
        const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }
};

// Another program holds the write lock longer than the store waits (5 s):
// the judgements made meanwhile wait in memory, none is reported failed, and
// they are stored in order once the lock is free.
TEST(HeldJudgements, ALockHeldTooLongDelaysButLosesNothing) {
    Watched w;
    w.open();
    w.record(0);
    w.store->flush();
    sqlite3* raw = nullptr;
    sqlite3_open(w.path.c_str(), &raw);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> other(raw, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int no = 1; no <= 3; ++no)
        w.record(no);
    ASSERT_TRUE(w.drainUntil([&] { return w.store->heldCount() == 3; }));
    // Told as their number grows (the writer may take the first alone), not
    // once per failed try.
    ASSERT_FALSE(w.heldSeen.empty());
    EXPECT_EQ(w.heldSeen.back(), 3);
    EXPECT_TRUE(std::is_sorted(w.heldSeen.begin(), w.heldSeen.end()));
    EXPECT_EQ(w.lastWhy.failure, HistoryFailure::StoreFailed);
    EXPECT_EQ(w.failed, 0);
    EXPECT_EQ(w.stored, 1);

    sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    ASSERT_TRUE(w.drainUntil([&] { return w.stored == 4; }));
    EXPECT_EQ(w.store->heldCount(), 0);
    EXPECT_EQ(w.heldSeen.back(), 0);
    EXPECT_TRUE(w.lastWhy.empty());
    EXPECT_EQ(w.rows(), 4);
    const auto log = w.store->elementHistory({kLesson, ElementKind::Sentence, 2});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].judgedAtMs, kT0 + 2);
}

// A full disk: what is judged while nothing can be written is stored once
// there is room again, and a judgement still held at close is tried then.
TEST(HeldJudgements, AFullDiskHoldsThemUntilThereIsRoomAndCloseTriesOnceMore) {
    Watched w;
    w.open();
    w.record(0);
    w.store->flush();
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit none{0, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    w.record(1);
    const bool held = w.drainUntil([&] { return w.store->heldCount() == 1; });
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(held);
    EXPECT_EQ(w.failed, 0);
    ASSERT_TRUE(w.drainUntil([&] { return w.stored == 2; }));
    EXPECT_EQ(w.rows(), 2);

    // Held at close: the store tries once more as it closes.
    w.store->setRetryInterval(1h);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    w.record(2);
    const bool heldAgain = w.drainUntil([&] { return w.store->heldCount() == 1; });
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(heldAgain);
    w.store.reset();
    w.drain();
    EXPECT_EQ(w.stored, 3);
    EXPECT_EQ(w.rows(), 3);
}

// A history file the learner may not write is said at start.
TEST(HeldJudgements, AReadOnlyFileIsToldAtOpen) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    Watched w;
    w.open();
    w.store.reset();
    ASSERT_EQ(chmod(w.path.c_str(), 0444), 0);
    w.open();
    EXPECT_TRUE(w.opened.readOnly);
    EXPECT_EQ(w.opened.message.failure, HistoryFailure::ReadOnly);
    w.record(0);
    ASSERT_TRUE(w.drainUntil([&] { return w.store->heldCount() == 1; }));
    chmod(w.path.c_str(), 0644);
    ASSERT_TRUE(w.drainUntil([&] { return w.stored == 1; }));
}

} // namespace
