// svk-tool history FILE --recompute on a history whose stored review state
// no longer follows from its log: it puts the state right and says so.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "HistoryTestUtil.h"
#include "history/HistoryStore.h"

using namespace svk::history;
using namespace svk::history::testing;

namespace {

// The wait status returned by pclose, and stdout and stderr together.
struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun runTool(const std::string& args) {
    ToolRun r;
    // Runs the tool found at SVK_TOOL_PATH through the shell, with stderr merged into stdout so
    // that usage messages are captured too. args is pasted into the command line as it stands.
    FILE* p = ::popen((std::string(SVK_TOOL_PATH) + " history " + args + " 2>&1").c_str(), "r");
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        r.out += buf;
    // pclose returns a wait status rather than the exit code. Comparing it with 0 still means a
    // clean exit, but other codes need WEXITSTATUS, as used below.
    r.status = ::pclose(p);
    return r;
}

TEST(HistoryTool, RecomputesAndSaysWhatChanged) {
    ScratchDir dir;
    const std::string path = dir.file("h.sqlite3");
    {
        OpenResult o = HistoryStore::open(path, {});
        ASSERT_TRUE(o.store);
        o.store->record(judgement("lesson", ElementKind::Word, 1, Verdict::Ok, kT0));
        o.store->record(judgement("lesson", ElementKind::Word, 2, Verdict::Not, kT0));
    }
    // A history just written already agrees with its log, so recomputing changes nothing.
    const ToolRun same = runTool(path + " --recompute");
    EXPECT_EQ(same.status, 0) << same.out;
    EXPECT_NE(same.out.find("2 review states; 0 changed, 0 added, 0 removed"), std::string::npos)
        << same.out;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // Moving element 2's due day far from what its log gives ensures exactly one state must
        // change.
        ASSERT_EQ(sqlite3_exec(db, "UPDATE review_state SET due_day = 99999 WHERE element_no = 2",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const ToolRun fixed = runTool(path + " --recompute");
    EXPECT_EQ(fixed.status, 0) << fixed.out;
    EXPECT_NE(fixed.out.find("1 changed"), std::string::npos) << fixed.out;
    EXPECT_NE(fixed.out.find("lesson word 2 listening: due 2243-10-16"), std::string::npos)
        << fixed.out;
    EXPECT_NE(fixed.out.find("-> due 2026-01-11"), std::string::npos) << fixed.out;
    OpenResult o = HistoryStore::open(path, {});
    // Element 2 was judged Not at kT0, so the recomputed state is due the learner day after kT0's
    // day.
    EXPECT_EQ(o.store->reviewState({{"lesson", ElementKind::Word, 2}})->dueDay,
              learnerDay(kT0, 0, kDefaultDayStartMinutes) + 1);

    // Without --recompute, the tool prints its usage and exits with code 2.
    const ToolRun wrong = runTool(path);
    EXPECT_EQ(WEXITSTATUS(wrong.status), 2);
    EXPECT_NE(wrong.out.find("usage: svk-tool history FILE --recompute"), std::string::npos);
}

} // namespace
