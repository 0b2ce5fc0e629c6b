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
TEST(HistoryStore, ReviewQueueHoldsTheDueMemoriesLowestRecallFirst) {
    Opened h;
    h.add({
        // D: another lesson file, due as well but never in this queue.
        judgement(kOther, ElementKind::Sentence, 1, Verdict::Not, kT0 - 30 * kDay),
        // C: long overdue.
        judgement(kLesson, ElementKind::Clause, 3, Verdict::Ok, kT0 - 20 * kDay,
                  QuestionForm::Overlapped, 65),
        // B: OK overlapped at 40 %, then Not as a text question: two memories.
        judgement(kLesson, ElementKind::Phrase, 2, Verdict::Ok, kT0 - 2 * kHour),
        judgement(kLesson, ElementKind::Phrase, 2, Verdict::Not, kT0, QuestionForm::Text, 0),
        // A: a first OK is due three days later.
        judgement(kLesson, ElementKind::Sentence, 1, Verdict::Ok, kT0),
    });
    const std::int64_t day0 = learnerDay(kT0, 0, kDefaultDayStartMinutes);
    struct Item {
        int elementNo;
        Skill skill;
        bool operator==(const Item&) const = default;
    };
    const Skill L = Skill::Listening, R = Skill::Reading;
    struct Case {
        std::int64_t now;
        std::vector<Item> items; // in queue order
        std::optional<std::int64_t> nextDueDay;
    };
    const Case cases[] = {
        // The day turns at 04:00: 03:59 of C's due day is the day before.
        {kT0 - 17 * kDay - 5 * kHour - 60000, {}, day0 - 17},
        {kT0 - 17 * kDay - 5 * kHour, {{3, L}}, day0 + 1},
        {kT0 + 1 * kDay, {{3, L}, {2, R}}, day0 + 3},
        // Lowest recall first: the read phrase (forgotten once) before the
        // clause overdue for weeks, the two fresh listenings last.
        {kT0 + 3 * kDay, {{2, R}, {3, L}, {2, L}, {1, L}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        const ReviewQueue q = h.store->reviewQueue(kLesson, c.now, 0);
        std::vector<Item> got;
        for (const auto& it : q.items)
            got.push_back({it.elementNo, it.skill});
        EXPECT_EQ(got, c.items);
        EXPECT_EQ(q.dueCount, c.items.size());
        EXPECT_EQ(q.heldBack, 0u);
        EXPECT_EQ(q.nextDueDay, c.nextDueDay);
        for (std::size_t i = 1; i < q.items.size(); ++i)
            EXPECT_LE(q.items[i - 1].recall, q.items[i].recall);
    }
    const ReviewQueue all = h.store->reviewQueue(kLesson, kT0 + 3 * kDay, 0);
    ASSERT_EQ(all.items.size(), 4u);
    const ReviewItem& read = all.items[0];
    EXPECT_EQ(read.kind, ElementKind::Phrase);
    EXPECT_EQ(read.lastForm, QuestionForm::Text); // each memory as it was last asked
    EXPECT_EQ(read.state.reps, 1);
    EXPECT_EQ(all.items[2].lastForm, QuestionForm::Overlapped);
    EXPECT_EQ(all.items[1].lastOverlapPercent, 65);
}

TEST(HistoryStore, JudgementsPerLearnersDayShareByKindAndForecast) {
    Opened h;
    const int japan = 9 * 60;
    // kT0 is 18:00 in Japan on 2026-01-10; the learner's day turns at 04:00.
    // Logged in time order: a stamp earlier than one logged before is a clock
    // set back.
    h.add({
        judgement(kOther, ElementKind::Sentence, 5, Verdict::Ok, kT0 - 14 * kDay,
                  QuestionForm::Overlapped, 40, japan), // outside 2 weeks
        judgement(kLesson, ElementKind::Sentence, 1, Verdict::Ok, kT0 - 13 * kDay,
                  QuestionForm::Overlapped, 40, japan),
        // Made in New York (-5 h) at 22:00 on the 8th: drawn on the 8th in
        // Japan too, in the offset it was made in.
        judgement(kOther, ElementKind::Word, 9, Verdict::Ok, kT0 - 2 * kDay + 6 * kHour,
                  QuestionForm::Overlapped, 40, -5 * 60),
        judgement(kLesson, ElementKind::Word, 1, Verdict::Ok, kT0 + 5 * kHour,
                  QuestionForm::Overlapped, 40, japan), // 23:00
        judgement(kLesson, ElementKind::Word, 2, Verdict::Not, kT0 + 7 * kHour,
                  QuestionForm::Overlapped, 40, japan), // 01:00: still the 10th
        judgement(kLesson, ElementKind::Word, 3, Verdict::AgainHigh, kT0 + 11 * kHour,
                  QuestionForm::Overlapped, 40, japan), // 05:00 on the 11th, not OK
        judgement(kLesson, ElementKind::Word, 3, Verdict::Ok, kT0 + 11 * kHour + 15000,
                  QuestionForm::Overlapped, 40, japan), // its re-ask: a repeat
    });
    const std::int64_t now = kT0 + 12 * kHour; // 06:00 on the 11th in Japan
    const auto days = h.store->judgementsPerDay(2, now, japan);
    ASSERT_EQ(days.size(), 14u);
    EXPECT_EQ(days.front().date, "2025-12-29");
    EXPECT_EQ(days.back().date, "2026-01-11");
    struct Want {
        const char* date;
        int ok, notOk, repeats;
    };
    // -1: the day is not in the list (the sentence judged on 2025-12-28 is
    // outside the two weeks).
    for (const Want& w :
         {Want{"2025-12-29", 0, 0, 0}, Want{"2025-12-28", -1, -1, -1}, Want{"2026-01-08", 1, 0, 0},
          Want{"2026-01-10", 1, 1, 0}, Want{"2026-01-11", 0, 1, 1}}) {
        int ok = -1, notOk = -1, repeats = -1;
        for (const auto& d : days)
            if (d.date == w.date) ok = d.ok, notOk = d.notOk, repeats = d.repeats;
        EXPECT_EQ(ok, w.ok) << w.date;
        EXPECT_EQ(notOk, w.notOk) << w.date;
        EXPECT_EQ(repeats, w.repeats) << w.date;
    }
    EXPECT_EQ(h.store->judgementsPerDay(3, now, japan, kOther).front().ok, 0);
    EXPECT_EQ(h.store->judgementsPerDay(3, now, japan, kOther)[5].ok, 1); // 2025-12-27

    const auto shares = h.store->okShareByKind(kLesson);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].kind, ElementKind::Word);
    EXPECT_EQ(shares[0].ok, 2);
    EXPECT_EQ(shares[0].total, 4);
    EXPECT_EQ(shares[1].kind, ElementKind::Sentence);
    EXPECT_DOUBLE_EQ(shares[1].okShare(), 1.0);
    EXPECT_EQ(h.store->okShareByKind().size(), 2u);

    // Dues on learner's days: sentence 1 long overdue; word 2 (Not on the
    // 10th) the next day, the 11th, today; word 3 (Again(H), Hard) two days
    // after the 11th; word 1 (OK on the 10th) three days after.
    const auto all = h.store->dueForecast(now, japan);
    const auto mine = h.store->dueForecast(now, japan, kLesson);
    const std::array<int, 14> want = {2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(mine, want);
    EXPECT_EQ(all[0], 4); // the other lesson's two are overdue
    // One rule for today: the forecast's today is the queue's due count.
    EXPECT_EQ(std::size_t(mine[0]), h.store->reviewQueue(kLesson, now, japan).dueCount);
}

TEST(HistoryStore, CsvExportQuotesFieldsAndFiltersByLesson) {
    Opened h;
    const std::string odd = "lesson,with \"quotes\"";
    Judgement j = judgement(odd, ElementKind::Collocation, 12, Verdict::AgainLow, kT0 + 1234,
                            QuestionForm::Overlapped, 37.5);
    j.level = 'L';
    j.utcOffsetMinutes = 540;
    j.lessonNo = 3;
    j.clusterNo = 2;
    Judgement west = judgement(kOther, ElementKind::Word, 1, Verdict::Ok, kT0);
    west.utcOffsetMinutes = -210; // Newfoundland, half an hour off the hour
    h.add({j, west});
    // The caller names what it knows: the loaded lesson's title and texts.
    HistoryStore::CsvLabels labels;
    labels.lessonTitle = [&](const std::string& id) {
        return id == odd ? std::string("駅で, \"Station\"") : std::string();
    };
    labels.elementText = [&](const std::string& id, ElementKind kind, int no) {
        return id == odd && kind == ElementKind::Collocation && no == 12 ? "on time"
                                                                         : std::string();
    };
    std::ostringstream one, all;
    h.store->exportCsv(one, odd, labels);
    h.store->exportCsv(all, {}, labels);
    const std::string header = "id,judged_at_utc,judged_at_local,lesson_title,lesson_id,cluster,"
                               "lesson,element_kind,element_type,element_no,element_text,"
                               "question_form,overlap_percent,level,verdict,utc_offset_minutes,"
                               "flags,missed_words,extra_words,replays\r\n";
    // Element 12 counted from 0 is the 13th on the screen; Japan is UTC+9.
    EXPECT_EQ(one.str(), header + "1,2026-01-10T09:00:01.234Z,2026-01-10T18:00:01.234+09:00,"
                                  "\"駅で, \"\"Station\"\"\",\"lesson,with \"\"quotes\"\"\",2,3,"
                                  "collocation,3,13,on time,overlapped,37.5,L,again_low,540,0,,,\r\n");
    // In the order they were logged, whatever their stamps; a lesson the
    // caller does not know keeps its title and text empty.
    EXPECT_EQ(all.str(), one.str() + "2,2026-01-10T09:00:00.000Z,2026-01-10T05:30:00.000-03:30,," +
                             kOther + ",1,1,word,2,2,,overlapped,40,M,ok,-210,0,,,\r\n");

    ScratchDir out;
    EXPECT_TRUE(h.store->exportCsvToFile(out.file("h.csv"), {}, labels).empty());
    // The file starts with the UTF-8 byte-order mark a spreadsheet looks for.
    EXPECT_EQ(readBytes(out.file("h.csv")), "\xEF\xBB\xBF" + all.str());
    const ErrorText failed = h.store->exportCsvToFile(out.file("no/such/folder/h.csv"));
    EXPECT_EQ(failed.failure, HistoryFailure::ExportNotCreated);
    EXPECT_NE(failed.detail.find("no/such/folder"), std::string::npos);
}

TEST(HistoryStore, DictationKeepsItsCountsAndCountsAsListening) {
    Opened h;
    Judgement d = judgement(kLesson, ElementKind::Sentence, 4, Verdict::Not, kT0,
                            QuestionForm::Dictation, 0);
    d.dictation = DictationCounts{2, 1, 3};
    Judgement noCounts = judgement(kLesson, ElementKind::Sentence, 5, Verdict::Ok, kT0,
                                   QuestionForm::Dictation, 0);
    Judgement countsOnOther =
        judgement(kLesson, ElementKind::Sentence, 6, Verdict::Ok, kT0, QuestionForm::Normal, 0);
    countsOnOther.dictation = DictationCounts{};
    Judgement negative = d;
    negative.dictation->replays = -1;
    std::vector<StoredReport> reports;
    for (const Judgement& j : {d, noCounts, countsOnOther, negative})
        h.store->record(j, [&](const StoredReport& r) { reports.push_back(r); });
    h.store->flush();
    h.drain();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_TRUE(reports[0].stored);
    for (std::size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(reports[i].stored);
        EXPECT_EQ(reports[i].error.failure, HistoryFailure::InvalidJudgement);
    }
    const auto kept = h.store->elementHistory({kLesson, ElementKind::Sentence, 4});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].form, QuestionForm::Dictation);
    ASSERT_TRUE(kept[0].dictation);
    EXPECT_EQ(*kept[0].dictation, (DictationCounts{2, 1, 3}));
    // Typing what was heard trains hearing: the listening memory takes it.
    const auto heard = h.store->reviewState({{kLesson, ElementKind::Sentence, 4}, Skill::Listening});
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->reps, 1);
    EXPECT_FALSE(h.store->reviewState({{kLesson, ElementKind::Sentence, 4}, Skill::Reading}));
    std::ostringstream csv;
    h.store->exportCsv(csv, kLesson);
    EXPECT_NE(csv.str().find(",dictation,0,M,not,0,0,2,1,3\r\n"), std::string::npos) << csv.str();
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
    EXPECT_TRUE(h.store->reviewQueue(kLesson, kT0 + 100 * kDay, 0).items.empty());
    EXPECT_FALSE(h.store->reviewQueue(kLesson, kT0 + 100 * kDay, 0).nextDueDay);
    EXPECT_FALSE(h.store->reviewState({{kLesson, ElementKind::Word, 1}}));
    EXPECT_EQ(h.store->reviewQueue(kOther, kT0 + 100 * kDay, 0).items.size(), 1u);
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
    EXPECT_EQ(r.store->reviewQueue(kLesson, kT0 + 10 * kDay, 0).dueCount, 50u);
}

} // namespace
