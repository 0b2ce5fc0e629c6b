// The store's queries: today's review queue, the progress figures, the CSV
// export, deleting a lesson's history, and callbacks through the post function.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <sstream>

#include "HistoryTestUtil.h"
#include "history/HistoryStore.h"

using namespace svk::history;
using namespace svk::history::testing;

namespace {

struct Opened {
    ScratchDir dir;
    std::deque<std::function<void()>> posted; // callbacks, run when the test drains them
    std::unique_ptr<HistoryStore> store;

    Opened() {
        OpenResult r =
            HistoryStore::open(dir.file("data/history.sqlite3"), [this](std::function<void()> f) {
                std::lock_guard lock(postedMutex);
                posted.push_back(std::move(f));
            });
        EXPECT_EQ(r.status, OpenResult::Status::Opened) << r.message.full();
        store = std::move(r.store);
    }
    void add(const std::vector<Judgement>& js) {
        for (const auto& j : js)
            store->record(j);
        store->flush();
    }
    void drain() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(postedMutex);
            now.swap(posted);
        }
        for (auto& f : now)
            f();
    }
    std::mutex postedMutex;
};

const std::string kLesson = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
const std::string kOther = "ffffffffffffffffffffffffffffffff";

TEST(HistoryStore, ReportsStoredThroughThePostFunctionOnly) {
    Opened h;
    std::vector<StoredReport> reports;
    for (int i = 0; i < 3; ++i)
        h.store->record(judgement(kLesson, ElementKind::Word, i, Verdict::Ok, kT0),
                        [&](const StoredReport& r) { reports.push_back(r); });
    Judgement bad = judgement(kLesson, ElementKind::Word, 9, Verdict::Ok, kT0);
    bad.elementKind = ElementKind(7);
    h.store->record(bad, [&](const StoredReport& r) { reports.push_back(r); });
    Judgement noOverlap = judgement(kLesson, ElementKind::Word, 8, Verdict::Ok, kT0);
    noOverlap.overlapPercent = std::nan("");
    h.store->record(noOverlap, [&](const StoredReport& r) { reports.push_back(r); });
    h.store->record(judgement(kLesson, ElementKind::Word, 3, Verdict::Ok, kT0),
                    [&](const StoredReport& r) { reports.push_back(r); });
    h.store->flush();
    EXPECT_TRUE(reports.empty()) << "callbacks ran outside the post function";
    h.drain();
    // The bad judgements are refused alone; the rest of the batch is stored.
    ASSERT_EQ(reports.size(), 6u);
    for (int i : {0, 1, 2, 5}) {
        EXPECT_TRUE(reports[i].stored) << i;
        EXPECT_GT(reports[i].id, 0);
    }
    EXPECT_LT(reports[0].id, reports[1].id);
    for (int i : {3, 4}) {
        EXPECT_FALSE(reports[i].stored) << i;
        EXPECT_EQ(reports[i].error.failure, HistoryFailure::InvalidJudgement);
    }
    EXPECT_EQ(h.store->elementHistory({kLesson, ElementKind::Word, 9}).size(), 0u);
    EXPECT_EQ(h.store->elementHistory({kLesson, ElementKind::Word, 3}).size(), 1u);
}

// Elements of one lesson with their judgements; the queue at several moments.
TEST(HistoryStore, ReviewQueueHoldsTheDueElementsMostOverdueFirst) {
    Opened h;
    const FsrsScheduler fsrs;
    h.add({
        // A: a first OK is due three days later.
        judgement(kLesson, ElementKind::Sentence, 1, Verdict::Ok, kT0),
        // B: OK overlapped at 40 %, then Not as a text question the same day.
        judgement(kLesson, ElementKind::Phrase, 2, Verdict::Ok, kT0 - 2 * kHour),
        judgement(kLesson, ElementKind::Phrase, 2, Verdict::Not, kT0, QuestionForm::Text, 0),
        // C: long overdue.
        judgement(kLesson, ElementKind::Clause, 3, Verdict::Ok, kT0 - 20 * kDay,
                  QuestionForm::Overlapped, 65),
        // D: another lesson file, due as well but never in this queue.
        judgement(kOther, ElementKind::Sentence, 1, Verdict::Not, kT0 - 30 * kDay),
    });
    ReviewState b;
    b = fsrs.next(b, kT0 - 2 * kHour, Rating::Good);
    b = fsrs.next(b, kT0, Rating::Again);
    const std::int64_t dueA = kT0 + 3 * kDay, dueB = b.dueMs, dueC = kT0 - 17 * kDay;
    ASSERT_LT(dueB, dueA);

    struct Case {
        std::int64_t now;
        std::vector<int> elements; // element numbers, in queue order
        std::optional<std::int64_t> nextDue;
    };
    const Case cases[] = {
        {dueC - 1, {}, dueC},
        {dueC, {3}, dueB},
        {dueB, {3, 2}, dueA},
        {dueA + 5 * kDay, {3, 2, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        const ReviewQueue q = h.store->reviewQueue(kLesson, c.now);
        std::vector<int> got;
        for (const auto& it : q.items)
            got.push_back(it.elementNo);
        EXPECT_EQ(got, c.elements);
        EXPECT_EQ(q.dueCount, c.elements.size());
        EXPECT_EQ(q.nextDueMs, c.nextDue);
    }
    const ReviewQueue all = h.store->reviewQueue(kLesson, dueA);
    ASSERT_EQ(all.items.size(), 3u);
    const ReviewItem& itemB = all.items[1];
    EXPECT_EQ(itemB.kind, ElementKind::Phrase);
    EXPECT_EQ(itemB.lastForm, QuestionForm::Text); // as last judged
    EXPECT_EQ(itemB.lastOverlapPercent, 0);
    EXPECT_EQ(itemB.state.reps, 2);
    EXPECT_EQ(itemB.dueMs, dueB);
    EXPECT_DOUBLE_EQ(itemB.state.stability, b.stability);
    EXPECT_EQ(all.items[0].lastOverlapPercent, 65);
}

TEST(HistoryStore, AJudgementOlderThanTheLastReplaysTheElement) {
    Opened h;
    const FsrsScheduler fsrs;
    const ElementKey key{kLesson, ElementKind::Word, 4};
    // Recorded out of order, as after the clock was set back.
    h.add({judgement(kLesson, ElementKind::Word, 4, Verdict::Ok, kT0),
           judgement(kLesson, ElementKind::Word, 4, Verdict::Ok, kT0 + 9 * kDay),
           judgement(kLesson, ElementKind::Word, 4, Verdict::Not, kT0 + 4 * kDay)});
    ReviewState want;
    want = fsrs.next(want, kT0, Rating::Good);
    want = fsrs.next(want, kT0 + 4 * kDay, Rating::Again);
    want = fsrs.next(want, kT0 + 9 * kDay, Rating::Good);
    const auto got = h.store->reviewState(key);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->dueMs, want.dueMs);
    EXPECT_DOUBLE_EQ(got->stability, want.stability);
    EXPECT_DOUBLE_EQ(got->difficulty, want.difficulty);
    EXPECT_EQ(got->reps, 3);
    EXPECT_EQ(got->lapses, 1);
}

TEST(HistoryStore, JudgementsPerLocalDayShareByKindAndForecast) {
    Opened h;
    const int japan = 9 * 60;
    // kT0 is 18:00 in Japan on 2026-01-10.
    h.add({
        judgement(kLesson, ElementKind::Word, 1, Verdict::Ok, kT0 + 5 * kHour),  // 23:00
        judgement(kLesson, ElementKind::Word, 2, Verdict::Not, kT0 + 7 * kHour), // 01:00 next day
        judgement(kLesson, ElementKind::Word, 3, Verdict::AgainHigh, kT0 + 7 * kHour), // not OK
        judgement(kLesson, ElementKind::Sentence, 1, Verdict::Ok, kT0 - 13 * kDay),
        judgement(kOther, ElementKind::Sentence, 5, Verdict::Ok,
                  kT0 - 14 * kDay), // outside 2 weeks
    });
    const auto days = h.store->judgementsPerDay(2, kT0 + 8 * kHour, japan);
    ASSERT_EQ(days.size(), 14u);
    EXPECT_EQ(days.front().date, "2025-12-29");
    EXPECT_EQ(days.back().date, "2026-01-11");
    struct Want {
        const char* date;
        int ok, notOk;
    };
    // -1: the day is not in the list (the sentence judged on 2025-12-28 is
    // outside the two weeks).
    for (const Want& w : {Want{"2025-12-29", 0, 0}, Want{"2025-12-28", -1, -1},
                          Want{"2026-01-10", 1, 0}, Want{"2026-01-11", 0, 2}}) {
        int ok = -1, notOk = -1;
        for (const auto& d : days)
            if (d.date == w.date) ok = d.ok, notOk = d.notOk;
        EXPECT_EQ(ok, w.ok) << w.date;
        EXPECT_EQ(notOk, w.notOk) << w.date;
    }
    EXPECT_EQ(h.store->judgementsPerDay(3, kT0 + 8 * kHour, japan, kOther).front().ok, 0);
    EXPECT_EQ(h.store->judgementsPerDay(3, kT0 + 8 * kHour, japan, kOther)[5].ok, 1); // 2025-12-27

    const auto shares = h.store->okShareByKind(kLesson);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].kind, ElementKind::Word);
    EXPECT_EQ(shares[0].ok, 1);
    EXPECT_EQ(shares[0].total, 3);
    EXPECT_EQ(shares[1].kind, ElementKind::Sentence);
    EXPECT_DOUBLE_EQ(shares[1].okShare(), 1.0);
    EXPECT_EQ(h.store->okShareByKind().size(), 2u);

    // Dues: sentence 1 long overdue, word 2 and 3 one day after (Not), word 1
    // three days after; the other lesson's sentence overdue too.
    const auto all = h.store->dueForecast(kT0 + 8 * kHour, japan);
    const auto mine = h.store->dueForecast(kT0 + 8 * kHour, japan, kLesson);
    EXPECT_EQ(mine[0], 1);
    EXPECT_EQ(mine[1], 2);
    EXPECT_EQ(mine[2], 1); // word 1: 2026-01-13 23:00 local, two days after the 11th
    EXPECT_EQ(all[0], 2);
    int total = 0;
    for (int n : mine)
        total += n;
    EXPECT_EQ(total, 4);
}

TEST(HistoryStore, CsvExportQuotesFieldsAndFiltersByLesson) {
    Opened h;
    const std::string odd = "lesson,with \"quotes\"";
    Judgement j = judgement(odd, ElementKind::Collocation, 12, Verdict::AgainLow, kT0 + 1234,
                            QuestionForm::Overlapped, 37.5);
    j.level = 'L';
    j.lessonNo = 3;
    j.clusterNo = 2;
    h.add({j, judgement(kOther, ElementKind::Word, 1, Verdict::Ok, kT0)});
    std::ostringstream one, all;
    h.store->exportCsv(one, odd);
    h.store->exportCsv(all);
    const std::string header = "id,judged_at_utc,lesson_id,cluster,lesson,element_kind,"
                               "element_type,element_no,question_form,overlap_percent,level,"
                               "verdict\r\n";
    EXPECT_EQ(one.str(), header + "1,2026-01-10T09:00:01.234Z,\"lesson,with \"\"quotes\"\"\",2,3,"
                                  "collocation,3,12,overlapped,37.5,L,again_low\r\n");
    EXPECT_EQ(all.str(), header + "2,2026-01-10T09:00:00.000Z," + kOther +
                             ",1,1,word,2,1,overlapped,40,M,ok\r\n" +
                             one.str().substr(header.size()));

    ScratchDir out;
    EXPECT_TRUE(h.store->exportCsvToFile(out.file("h.csv")).empty());
    EXPECT_EQ(readBytes(out.file("h.csv")), all.str());
    const ErrorText failed = h.store->exportCsvToFile(out.file("no/such/folder/h.csv"));
    EXPECT_EQ(failed.failure, HistoryFailure::ExportNotCreated);
    EXPECT_NE(failed.detail.find("no/such/folder"), std::string::npos);
}

TEST(HistoryStore, DeletingALessonLeavesTheOthers) {
    Opened h;
    h.add({judgement(kLesson, ElementKind::Word, 1, Verdict::Ok, kT0),
           judgement(kLesson, ElementKind::Word, 1, Verdict::Not, kT0 + kDay),
           judgement(kOther, ElementKind::Word, 1, Verdict::Ok, kT0)});
    DeleteReport report;
    h.store->deleteLesson(kLesson, [&](const DeleteReport& r) { report = r; });
    h.store->flush();
    h.drain();
    EXPECT_TRUE(report.done);
    EXPECT_EQ(report.judgementsDeleted, 2);
    EXPECT_TRUE(h.store->reviewQueue(kLesson, kT0 + 100 * kDay).items.empty());
    EXPECT_FALSE(h.store->reviewQueue(kLesson, kT0 + 100 * kDay).nextDueMs);
    EXPECT_FALSE(h.store->reviewState({kLesson, ElementKind::Word, 1}));
    EXPECT_EQ(h.store->reviewQueue(kOther, kT0 + 100 * kDay).items.size(), 1u);
    std::ostringstream csv;
    h.store->exportCsv(csv, kLesson);
    EXPECT_EQ(csv.str().find("\r\n") + 2, csv.str().size()); // the header only
}

TEST(HistoryStore, KeepsTheHistoryAcrossReopening) {
    ScratchDir dir;
    const std::string path = dir.file("history.sqlite3");
    {
        OpenResult r = HistoryStore::open(path, {});
        ASSERT_TRUE(r.store);
        for (int i = 0; i < 50; ++i)
            r.store->record(judgement(kLesson, ElementKind::Word, i, Verdict::Ok, kT0 + i));
    } // closing commits what is queued
    OpenResult r = HistoryStore::open(path, {});
    ASSERT_EQ(r.status, OpenResult::Status::Opened);
    EXPECT_EQ(r.store->reviewQueue(kLesson, kT0 + 10 * kDay).dueCount, 50u);
}

} // namespace
