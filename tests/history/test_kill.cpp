// A process killed with SIGKILL in the middle of a burst of judgements loses
// none that it had reported stored, and leaves a sound database.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "HistoryTestUtil.h"

extern char** environ;

using namespace svk::history::testing;

namespace {

// Runs history_burst, kills it once it has reported `killAfter` judgements
// stored, and returns every id it reported.
std::vector<long long> burstAndKill(const std::string& db, int killAfter) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string count = "100000";
    char* args[] = {const_cast<char*>(SVK_HISTORY_BURST), const_cast<char*>(db.c_str()),
                    const_cast<char*>(count.c_str()), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, SVK_HISTORY_BURST, &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);

    std::vector<long long> ids;
    bool killed = false;
    FILE* out = fdopen(fds[0], "r");
    char line[128];
    while (std::fgets(line, sizeof line, out)) {
        long long id = 0;
        if (std::sscanf(line, "stored %lld", &id) == 1) ids.push_back(id);
        if (!killed && int(ids.size()) >= killAfter) {
            kill(pid, SIGKILL);
            killed = true;
        }
    }
    std::fclose(out);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the burst ended before the kill";
    return ids;
}

std::vector<std::string> column(sqlite3* db, const char* q) {
    std::vector<std::string> rows;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, q, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(st, 0);
        rows.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    sqlite3_finalize(st);
    return rows;
}

class KilledBurst : public ::testing::TestWithParam<int> {};

TEST_P(KilledBurst, LosesNoJudgementReportedStored) {
    ScratchDir dir;
    const std::string db = dir.file("history.sqlite3");
    const std::vector<long long> reported = burstAndKill(db, GetParam());
    ASSERT_GE(int(reported.size()), GetParam());

    // The kill left the WAL behind; the next start finds the history sound.
    EXPECT_TRUE(std::filesystem::exists(db + "-wal"));
    {
        svk::history::OpenResult r = svk::history::HistoryStore::open(db, {});
        EXPECT_EQ(r.status, svk::history::OpenResult::Status::Opened) << r.message.full();
    }

    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    EXPECT_EQ(column(h, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(column(h, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    std::set<long long> present;
    for (const auto& s : column(h, "SELECT id FROM judgement"))
        present.insert(std::stoll(s));
    for (long long id : reported)
        EXPECT_TRUE(present.count(id)) << "lost judgement " << id;
    // The review states were committed together with their judgements.
    EXPECT_EQ(column(h, "SELECT COALESCE(SUM(reps), 0) FROM review_state"),
              std::vector<std::string>{std::to_string(present.size())});
    sqlite3_close(h);
}

// Killed after the first report, early in the burst, and well into it.
INSTANTIATE_TEST_SUITE_P(KillPoints, KilledBurst, ::testing::Values(1, 40, 600));

} // namespace
