// The review's rules with the clock given by each case: the learner's day,
// one verdict a day, the log's order over the clock's, two memories per
// element, today's limit of first reviews, the learner's reset, the settings,
// recomputing from the log and migrating a history of the first schema.
#include <gtest/gtest.h>

#include <cmath>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "HistoryTestUtil.h"
#include "history/HistoryStore.h"
#include "history/Replay.h"

using namespace svk::history;
using namespace svk::history::testing;

namespace {

// The lesson id on every judgement and key in this file; like a content hash, it is 32 hex
// characters.
const std::string kLesson = "0123456789abcdef0123456789abcdef";
// A UTC offset in minutes east of UTC, as the judgements and queries here take it.
const int kJapan = 9 * 60;
// 2026-03-10 00:00 in Japan (2026-03-09 15:00 UTC).
constexpr std::int64_t kMidnightJst = 1773068400000;
// Milliseconds in a minute; at() multiplies its minute count by this, so a negative or multi-day
// count still lands on an exact stamp.
constexpr std::int64_t kMinute = 60000;

// Owns a scratch directory and one store opened on a file in it; tests that must see what survives
// a close call reopen() on the same file.
struct Store {
    ScratchDir dir;
    std::unique_ptr<HistoryStore> store;
    explicit Store(const std::string& name = "h.sqlite3") { reopen(name); }
    // Resetting first destroys the old store before the same file is opened again, so two stores
    // never hold it at once.
    void reopen(const std::string& name = "h.sqlite3") {
        store.reset();
        OpenResult r = HistoryStore::open(dir.file(name), {});
        // Anything but Failed is accepted; on failure the test goes on with whatever store the
        // result holds, which may be null.
        EXPECT_NE(r.status, OpenResult::Status::Failed) << r.message.full();
        store = std::move(r.store);
    }
    // Flushing once after the whole batch means every judgement is written before the caller
    // queries the store.
    void add(const std::vector<Judgement>& js) {
        for (const auto& j : js)
            store->record(j);
        store->flush();
    }
};

// A judgement in Japan, `minutes` after midnight on 2026-03-10 (local).
Judgement at(int elementNo, Verdict v, std::int64_t minutes,
             QuestionForm form = QuestionForm::Overlapped) {
    // Overlap percent 40 and the Japan offset on every judgement; for example at(1, Verdict::Ok,
    // 10 * 60) is sentence 1 answered OK at 10:00 local on the test's first day.
    return judgement(kLesson, ElementKind::Sentence, elementNo, v, kMidnightJst + minutes * kMinute,
                     form, 40, kJapan);
}

// The listening memory of sentence elementNo, the one an overlapped question trains.
MemoryKey heard(int elementNo) {
    return {{kLesson, ElementKind::Sentence, elementNo}, Skill::Listening};
}

// The flags of each logged judgement of the sentence, in the order elementHistory returns them.
std::vector<int> flagsOf(const HistoryStore& s, int elementNo) {
    std::vector<int> out;
    for (const Judgement& j : s.elementHistory({kLesson, ElementKind::Sentence, elementNo}))
        out.push_back(j.flags);
    return out;
}

TEST(LearnerDay, TurnsAtTheSetHourInTheLearnersOffset) {
    // dayStart is minutes after local midnight at which the learner's day turns; offset is the UTC
    // offset in minutes.
    struct Case {
        std::int64_t ms;
        int offset, dayStart;
        const char* date;
    };
    // The first case is 03:59 local with the day turning at 04:00, so it still belongs to the day
    // before; the last shows that one millisecond before the epoch rounds down to the previous
    // date rather than toward zero.
    const Case cases[] = {
        {kMidnightJst + 3 * 60 * kMinute + 59 * kMinute, kJapan, 240, "2026-03-09"},
        {kMidnightJst + 4 * 60 * kMinute, kJapan, 240, "2026-03-10"},
        {kMidnightJst + 8 * 60 * kMinute + 59 * kMinute, kJapan, 240, "2026-03-10"},
        // UTC days would turn at 09:00 in Japan.
        {kMidnightJst + 9 * 60 * kMinute, kJapan, 0, "2026-03-10"},
        {kMidnightJst + 9 * 60 * kMinute, 0, 0, "2026-03-10"},
        {kMidnightJst + 8 * 60 * kMinute, 0, 0, "2026-03-09"},
        {kMidnightJst + 23 * 60 * kMinute, kJapan, 23 * 60, "2026-03-10"},
        {kMidnightJst - 1, kJapan, 0, "2026-03-09"},
        {-1, 0, 0, "1969-12-31"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dateOfDay(learnerDay(c.ms, c.offset, c.dayStart)), c.date)
            << c.ms << " " << c.offset << " " << c.dayStart;
}

// The replay alone: which judgements reach the scheduler, and the flags.
TEST(Replay, OneVerdictADayInTheLogsOrder) {
    // A scheduler with default parameters; each case replays its rows through it alone, with no
    // store involved.
    const FsrsScheduler fsrs;
    const std::int64_t t = kMidnightJst + 10 * 60 * kMinute; // 10:00 in Japan
    // ahead marks a stamp found to be ahead of the clock, and next is the later true stamp it is
    // counted at instead.
    struct Row {
        std::int64_t at;
        Verdict v;
        bool ahead = false;
        std::int64_t next = 0;
    };
    // flags holds one entry per row, in row order; reps and lapses are what the replayed state
    // must show.
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<int> flags;
        int reps, lapses;
        std::int64_t dueDayAfterFirst; // due day minus the first row's day
    };
    // A shorter name for one day in milliseconds, for the case table.
    const std::int64_t d = kDay;
    const Case cases[] = {
        {"Not then its re-ask OK: the Not counts",
         {{t, Verdict::Not}, {t + 15000, Verdict::Ok}},
         {0, kFlagRepeat},
         1,
         0,
         1},
        {"four tries in a minute count once",
         {{t, Verdict::Not},
          {t + 15000, Verdict::Not},
          {t + 30000, Verdict::Not},
          {t + 45000, Verdict::Ok}},
         {0, kFlagRepeat, kFlagRepeat, kFlagRepeat},
         1,
         0,
         1},
        {"next day counts", {{t, Verdict::Ok}, {t + d, Verdict::Ok}}, {0, 0}, 2, 0, -1},
        {"23:30 and 03:30 are one day",
         {{t + 13 * 3600000 + 1800000, Verdict::Ok}, {t + 17 * 3600000 + 1800000, Verdict::Not}},
         {0, kFlagRepeat},
         1,
         0,
         3},
        {"a clock set back: counted at the previous time, the same day",
         {{t + 9 * d, Verdict::Ok}, {t + 4 * d, Verdict::Not}},
         {0, kFlagClockBack | kFlagRepeat},
         1,
         0,
         3},
        {"a clock set back: counted at the previous time, and a Not after it a lapse",
         {{t, Verdict::Ok},
          {t + 9 * d, Verdict::Ok},
          {t + 9 * d - 3600000 * 20, Verdict::Not},
          {t + 10 * d, Verdict::Not}},
         {0, 0, kFlagClockBack | kFlagRepeat, 0},
         3,
         1,
         -1},
        {"a clock ahead counts at the next stamp",
         {{t, Verdict::Ok}, {t + 1500 * d, Verdict::Ok, true, t + 3 * d}, {t + 3 * d, Verdict::Ok}},
         {0, kFlagClockAhead, kFlagRepeat},
         2,
         0,
         -1},
        {"Again(H) is no lapse",
         {{t, Verdict::Ok}, {t + 3 * d, Verdict::AgainHigh}},
         {0, 0},
         2,
         0,
         -1},
        {"Again(L) is", {{t, Verdict::Ok}, {t + 3 * d, Verdict::AgainLow}}, {0, 0}, 2, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LogRow> rows;
        // Ids run 1, 2, 3 in row order, so the log's order is the table's order even where a stamp
        // goes backwards.
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            rows.push_back({std::int64_t(i + 1), c.rows[i].at, kJapan, c.rows[i].v, c.rows[i].ahead,
                            c.rows[i].next});
        // 240 is the day start (04:00), so, for example, 23:30 and 03:30 the next night fall on
        // one learner's day.
        const ReplayResult r = replayMemory(fsrs, rows, 240);
        EXPECT_EQ(r.flags, c.flags);
        ASSERT_TRUE(r.state);
        EXPECT_EQ(r.state->reps, c.reps);
        EXPECT_EQ(r.state->lapses, c.lapses);
        // A negative dueDayAfterFirst skips this check; those cases rely only on the bound below.
        if (c.dueDayAfterFirst >= 0) {
            EXPECT_EQ(r.state->dueDay - learnerDay(c.rows[0].at, kJapan, 240), c.dueDayAfterFirst);
        }
        // Never held until a wrong date: due within a year of the last true stamp.
        EXPECT_LT(r.state->dueDay, learnerDay(t + 400 * d, kJapan, 240));
    }
}

// dueAfter replays an OK and, three days later, the given verdict, and returns the interval it
// leaves, so the three checks order Not, Again(H) and OK.
TEST(Replay, AgainHighIsHardBetweenNotAndOk) {
    const FsrsScheduler fsrs;
    const std::int64_t t = kMidnightJst + 10 * 60 * kMinute;
    auto dueAfter = [&](Verdict second) {
        const std::vector<LogRow> rows = {{1, t, kJapan, Verdict::Ok, false, 0},
                                          {2, t + 3 * kDay, kJapan, second, false, 0}};
        return replayMemory(fsrs, rows, 240).state->scheduledDays;
    };
    EXPECT_LT(dueAfter(Verdict::Not), dueAfter(Verdict::AgainHigh));
    EXPECT_LT(dueAfter(Verdict::AgainHigh), dueAfter(Verdict::Ok));
    // Again(L) is scheduled exactly as Not.
    EXPECT_EQ(dueAfter(Verdict::Not), dueAfter(Verdict::AgainLow));
}

// The day the issue showed: OKs at 08:30 and 09:30 in Japan were a day apart.
TEST(ReviewDay, TwoOksOnOneMorningAreOneDay) {
    struct Case {
        int firstMinute, secondMinute;
        bool secondCounts;
    };
    // The Store opens with default settings, whose day turns at 04:00, so only the third case puts
    // its OKs on two learner's days: 03:30 belongs to the day before, 04:30 to the next.
    const Case cases[] = {
        {8 * 60 + 30, 9 * 60 + 30, false},
        {7 * 60 + 30, 8 * 60 + 30, false},
        {3 * 60 + 30, 4 * 60 + 30, true}, // the day turns at 04:00
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstMinute);
        Store s;
        s.add({at(1, Verdict::Ok, c.firstMinute), at(1, Verdict::Ok, c.secondMinute)});
        const auto st = s.store->reviewState(heard(1));
        ASSERT_TRUE(st);
        EXPECT_EQ(st->reps, c.secondCounts ? 2 : 1);
        EXPECT_EQ(flagsOf(*s.store, 1), (std::vector<int>{0, c.secondCounts ? 0 : kFlagRepeat}));
        if (!c.secondCounts) {
            // A repeat leaves the state from the first OK alone, so its interval is still the
            // three days a first OK gets.
            EXPECT_EQ(st->scheduledDays, 3);
        }
    }
}

TEST(ReviewDay, AWrongClockNeverPinsAnElement) {
    Store s;
    // Roughly four years of minutes, ignoring leap days, so the second OK carries a stamp far
    // ahead of the clock.
    const std::int64_t in2030 = (2030 - 2026) * 365 * 24 * 60;
    s.add({at(1, Verdict::Ok, 10 * 60), at(1, Verdict::Ok, in2030)});
    // Until the clock comes back, nothing shows it was wrong.
    EXPECT_GT(s.store->reviewState(heard(1))->dueDay,
              learnerDay(kMidnightJst + 1000 * kDay, kJapan, 240));
    // The next judgement, of another element, is stamped right.
    s.add({at(2, Verdict::Ok, 3 * 24 * 60 + 10 * 60)});
    EXPECT_EQ(flagsOf(*s.store, 1), (std::vector<int>{0, kFlagClockAhead}));
    const auto st = s.store->reviewState(heard(1));
    ASSERT_TRUE(st);
    EXPECT_LT(st->dueDay, learnerDay(kMidnightJst + 30 * kDay, kJapan, 240));
    // Sixty days on, both elements' listening memories are due.
    const ReviewQueue q = s.store->reviewQueue(kLesson, kMidnightJst + 60 * kDay, kJapan);
    EXPECT_EQ(q.dueCount, 2u);
    // A learner's reset makes the memory new: out of the review until judged.
    s.store->resetMemory(heard(1));
    s.store->flush();
    EXPECT_FALSE(s.store->reviewState(heard(1)));
    EXPECT_EQ(s.store->elementHistory({kLesson, ElementKind::Sentence, 1}).size(), 2u);
    s.add({at(1, Verdict::Not, 4 * 24 * 60)});
    EXPECT_EQ(s.store->reviewState(heard(1))->reps, 1);
}

TEST(ReviewDay, HeardAndReadAreTwoMemories) {
    Store s;
    // The overlapped OK and the normal OK an hour later both go to the listening memory, so the
    // normal one is a same-day repeat; the text Not goes to the reading memory.
    s.add({at(1, Verdict::Ok, 10 * 60), at(1, Verdict::Not, 10 * 60 + 1, QuestionForm::Text),
           at(1, Verdict::Ok, 11 * 60, QuestionForm::Normal)});
    const auto ear = s.store->reviewState(heard(1));
    const auto eye = s.store->reviewState({heard(1).element, Skill::Reading});
    ASSERT_TRUE(ear && eye);
    // Three days from the first OK, against one day from the reading memory's Not.
    EXPECT_EQ(ear->scheduledDays, 3);
    EXPECT_EQ(eye->scheduledDays, 1);
    EXPECT_EQ(flagsOf(*s.store, 1), (std::vector<int>{0, 0, kFlagRepeat}));
    const ReviewQueue q = s.store->reviewQueue(kLesson, kMidnightJst + 5 * kDay, kJapan);
    ASSERT_EQ(q.items.size(), 2u);
    // The queue's first item is the reading memory, forgotten once; each item carries the form its
    // memory was last asked in.
    EXPECT_EQ(q.items[0].skill, Skill::Reading); // the forgotten one first
    EXPECT_EQ(q.items[0].lastForm, QuestionForm::Text);
    EXPECT_EQ(q.items[1].lastForm, QuestionForm::Normal);
}

TEST(ReviewDay, TodaysLimitOfFirstReviewsHoldsTheRestBack) {
    struct Case {
        // limit is today's cap on first reviews and reviewedToday the first reviews already made
        // today; offered and heldBack count only elements 0 to 4.
        int limit, reviewedToday;
        std::size_t offered, heldBack;
    };
    const Case cases[] = {{100, 0, 5, 0}, {3, 0, 3, 2}, {3, 2, 1, 4}, {0, 0, 0, 5}, {2, 3, 0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit * 100 + c.reviewedToday);
        Store s;
        std::vector<Judgement> js;
        // Each element's first OK at 10:00 on day 0 makes it due on day 3, the query's day.
        for (int i = 0; i < 5 + c.reviewedToday; ++i)
            js.push_back(at(i, Verdict::Ok, 10 * 60));
        // One element reviewed before: not a first review, never held back.
        js.insert(js.begin(), at(50, Verdict::Ok, -25 * 24 * 60));
        // Inserting at the front in reverse order keeps the log in time order, day -30 before day
        // -25, so neither stamp reads as a clock set back.
        js.insert(js.begin(), at(50, Verdict::Ok, -30 * 24 * 60));
        // First reviews made earlier today count against the limit.
        for (int i = 5; i < 5 + c.reviewedToday; ++i)
            js.push_back(at(i, Verdict::Ok, 3 * 24 * 60 + 5 * 60));
        s.add(js);
        // The settings are set after the judgements, keeping the 04:00 day start; the queue is
        // asked at noon on day 3.
        s.store->setReviewSettings({240, c.limit});
        s.store->flush();
        const ReviewQueue q =
            s.store->reviewQueue(kLesson, kMidnightJst + 3 * kDay + 12 * 3600000, kJapan);
        // The extra item and the extra due count are element 50, due but never held back.
        EXPECT_EQ(q.items.size(), c.offered + 1);
        EXPECT_EQ(q.heldBack, c.heldBack);
        EXPECT_EQ(q.dueCount, c.offered + c.heldBack + 1);
    }
}

TEST(ReviewDay, SettingsAreKeptAndANewDayStartComputesTheDaysAgain) {
    Store s;
    EXPECT_EQ(s.store->reviewSettings(), ReviewSettings{});
    // 02:00 and 05:00: one day when it turns at 06:00, two when at 04:00.
    s.add({at(1, Verdict::Ok, 2 * 60), at(1, Verdict::Ok, 5 * 60)});
    EXPECT_EQ(s.store->reviewState(heard(1))->reps, 2);
    // err starts out non-empty, so err.empty() passes only once the callback has handed back an
    // empty error.
    ErrorText err{HistoryFailure::WriteFailed, HistoryFailure::None, "unset", {}};
    s.store->setReviewSettings({6 * 60, 20}, [&](const ErrorText& e) { err = e; });
    s.store->flush();
    EXPECT_TRUE(err.empty());
    // Moving the day start to 06:00 puts both stamps on one day, and the stored state is computed
    // again from the log: the second OK becomes a repeat.
    EXPECT_EQ(s.store->reviewState(heard(1))->reps, 1);
    // After reopening, the new settings are read back and the states are not computed again under
    // the old day start.
    s.reopen();
    EXPECT_EQ(s.store->reviewSettings(), (ReviewSettings{6 * 60, 20}));
    EXPECT_EQ(s.store->reviewState(heard(1))->reps, 1);
}

TEST(ReviewDay, RecomputingSaysWhatChanged) {
    Store s;
    s.add({at(1, Verdict::Ok, 10 * 60), at(2, Verdict::Not, 10 * 60), at(2, Verdict::Ok, 11 * 60)});
    RecomputeReport r;
    // Recomputing reports through its callback; flushing lets the work finish before the report is
    // checked.
    auto run = [&] {
        s.store->recompute([&](const RecomputeReport& x) { r = x; });
        s.store->flush();
    };
    run();
    EXPECT_TRUE(r.done);
    // One listening memory each for elements 1 and 2, both matching the log on the first run.
    EXPECT_EQ(r.memories, 2);
    EXPECT_EQ(r.changed + r.added + r.removed + r.flagsChanged, 0);
    // A state changed behind the history's back is put right and reported.
    {
        // A second, raw connection to the file while the store still has it open; it moves element
        // 1's due day and clears every flag.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(s.dir.file("h.sqlite3").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "UPDATE review_state SET due_day = due_day + 400 WHERE element_no "
                               "= 1; UPDATE judgement SET flags = 0",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // The second run puts back element 1's due day as one changed state, and element 2's lost
    // repeat flag as one flag change.
    run();
    EXPECT_EQ(r.changed, 1);
    EXPECT_EQ(r.flagsChanged, 1);
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_NE(r.changes[0].find("sentence 1 listening"), std::string::npos) << r.changes[0];
    EXPECT_EQ(flagsOf(*s.store, 2), (std::vector<int>{0, kFlagRepeat}));
}

// The first schema, as the program before wrote it.
const char* const kFirstSchema = R"sql(
CREATE TABLE judgement (
    id INTEGER PRIMARY KEY, lesson_id TEXT NOT NULL, element_kind INTEGER NOT NULL,
    element_no INTEGER NOT NULL, lesson_no INTEGER NOT NULL, cluster_no INTEGER NOT NULL,
    question_form INTEGER NOT NULL, overlap_percent REAL NOT NULL, level TEXT NOT NULL,
    verdict INTEGER NOT NULL, judged_at_ms INTEGER NOT NULL);
CREATE INDEX judgement_by_element ON judgement (lesson_id, element_kind, element_no, judged_at_ms);
CREATE INDEX judgement_by_time ON judgement (judged_at_ms);
CREATE TABLE review_state (
    lesson_id TEXT NOT NULL, element_kind INTEGER NOT NULL, element_no INTEGER NOT NULL,
    lesson_no INTEGER NOT NULL, cluster_no INTEGER NOT NULL, last_form INTEGER NOT NULL,
    last_overlap_percent REAL NOT NULL, last_level TEXT NOT NULL, stability REAL NOT NULL,
    difficulty REAL NOT NULL, last_review_ms INTEGER NOT NULL, due_ms INTEGER NOT NULL,
    scheduled_days INTEGER NOT NULL, reps INTEGER NOT NULL, lapses INTEGER NOT NULL,
    PRIMARY KEY (lesson_id, element_kind, element_no)) WITHOUT ROWID;
CREATE INDEX review_state_by_due ON review_state (lesson_id, due_ms);
CREATE INDEX review_state_by_due_all ON review_state (due_ms);
PRAGMA user_version = 1;
)sql";

TEST(ReviewDay, AHistoryOfTheFirstSchemaMigratesWithEveryRow) {
    ScratchDir dir;
    const std::string path = dir.file("old.sqlite3");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, kFirstSchema, nullptr, nullptr, nullptr), SQLITE_OK);
        // All rows go in one transaction, which commits before the store opens the file.
        std::string rows = "BEGIN;";
        struct Row {
            int element, form;
            const char* level;
            int verdict, msAfter;
        };
        // Element 1: OK heard, Not read; element 2: Not then its re-ask.
        const Row values[] = {
            {1, 2, "M", 1, 0}, {1, 3, "M", 0, 5000}, {2, 0, "H", 0, 0}, {2, 0, "H", 1, 15000}};
        // element_kind 6 is read back below as a sentence and question_form 3 as a text question;
        // levels and verdicts are written as the first schema stored them.
        for (const Row& v : values)
            rows += "INSERT INTO judgement (lesson_id, element_kind, element_no, lesson_no, "
                    "cluster_no, question_form, overlap_percent, level, verdict, judged_at_ms) "
                    "VALUES ('" +
                    kLesson + "', 6, " + std::to_string(v.element) + ", 0, 1, " +
                    std::to_string(v.form) + ", 40, '" + v.level + "', " +
                    std::to_string(v.verdict) + ", " + std::to_string(kT0 + v.msAfter) + ");";
        // The first schema's one state per element, with no skill; after migration element 1 has
        // both a listening and a reading memory, rebuilt from the log.
        rows += "INSERT INTO review_state VALUES ('" + kLesson +
                "', 6, 1, 0, 1, 3, 40, 'M', 0.212, 6.4, 0, 0, 1, 2, 1); COMMIT;";
        char* err = nullptr;
        const int rc = sqlite3_exec(db, rows.c_str(), nullptr, nullptr, &err);
        ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "");
        sqlite3_close(db);
    }
    OpenResult r = HistoryStore::open(path, {});
    ASSERT_EQ(r.status, OpenResult::Status::Opened) << r.message.full();
    const auto one = r.store->elementHistory({kLesson, ElementKind::Sentence, 1});
    const auto two = r.store->elementHistory({kLesson, ElementKind::Sentence, 2});
    ASSERT_EQ(one.size(), 2u);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(one[1].form, QuestionForm::Text);
    EXPECT_EQ(one[1].judgedAtMs, kT0 + 5000);
    EXPECT_EQ(two[0].level, 'H');
    EXPECT_EQ(two[1].flags, kFlagRepeat);
    // The first schema stored no offset, so each migrated judgement takes the local offset at its
    // own stamp.
    EXPECT_EQ(two[1].utcOffsetMinutes, localUtcOffsetMinutes(kT0 + 15000));
    const ElementKey e1{kLesson, ElementKind::Sentence, 1};
    ASSERT_TRUE(r.store->reviewState({e1, Skill::Listening}));
    ASSERT_TRUE(r.store->reviewState({e1, Skill::Reading}));
    // Three days, as a first OK gives, not the 1 in the old row: the state was recomputed from the
    // log.
    EXPECT_EQ(r.store->reviewState({e1, Skill::Listening})->scheduledDays, 3);
    // Element 2's re-ask is flagged a repeat, so its memory counts one rep.
    EXPECT_EQ(r.store->reviewState({{kLesson, ElementKind::Sentence, 2}})->reps, 1);
    EXPECT_EQ(HistoryStore::schemaVersion(), 5);
    // Judgements from before dictation are no dictations.
    EXPECT_FALSE(one[0].dictation);
    EXPECT_FALSE(two[1].dictation);

    // The migrated file keeps the rhythm of takes; unknown values stay unknown.
    TakeRhythm t;
    t.element = e1;
    t.recordedAtMs = kT0 + 60000;
    t.lengthMs = 2400;
    t.heardWords = 1;
    t.startDelayMs = 410;
    r.store->recordTakeRhythm(t);
    // The second take is stamped earlier than the first, and takeRhythms returns it first, so the
    // list goes by recording time, not by the order of the record calls.
    t.recordedAtMs = kT0 + 30000;
    t.heardWords = 6;
    t.rhythmMs = 35;
    t.speedRatio = 1.25;
    t.lengthCorrelation = 0.9;
    r.store->recordTakeRhythm(t);
    r.store->flush();
    const auto rhythms = r.store->takeRhythms(e1);
    ASSERT_EQ(rhythms.size(), 2u);
    EXPECT_EQ(rhythms[0].recordedAtMs, kT0 + 30000);
    EXPECT_DOUBLE_EQ(rhythms[0].rhythmMs, 35);
    EXPECT_DOUBLE_EQ(rhythms[0].speedRatio, 1.25);
    EXPECT_DOUBLE_EQ(rhythms[1].startDelayMs, 410);
    // The first take never set rhythmMs, and it reads back as NaN.
    EXPECT_TRUE(std::isnan(rhythms[1].rhythmMs));
    EXPECT_TRUE(r.store->takeRhythms({kLesson, ElementKind::Sentence, 2}).empty());
}

} // namespace
