// The writer thread of the history store: it commits every queued judgement
// in one transaction together with the element's new review state, then posts
// the callbacks.
#include <cmath>
#include <exception>

#include "history/StoreImpl.h"

namespace svk::history {

namespace {

constexpr std::size_t kMaxBatch = 1000;

bool validLevel(char c) {
    return c == 'L' || c == 'M' || c == 'H';
}

} // namespace

void HistoryStore::Impl::run() {
    for (;;) {
        std::vector<WriterTask> batch;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) return; // stopping, and everything is written
            while (!queue.empty() && batch.size() < kMaxBatch) {
                batch.push_back(std::move(queue.front()));
                queue.pop_front();
            }
        }
        commit(batch);
        {
            std::lock_guard lock(mutex);
            completed += batch.size();
        }
        idle.notify_all();
    }
}

void HistoryStore::Impl::commit(std::vector<WriterTask>& batch) {
    sqlite3* db = writeDb.get();
    std::vector<StoredReport> stored(batch.size());
    std::vector<DeleteReport> deleted(batch.size());
    ErrorText failure;
    try {
        sql::exec(db, "BEGIN IMMEDIATE");
        try {
            for (std::size_t i = 0; i < batch.size(); ++i) {
                WriterTask& t = batch[i];
                if (t.kind == WriterTask::Kind::Delete) {
                    sql::Statement a(db, "DELETE FROM judgement WHERE lesson_id = ?1");
                    a.bind(1, t.lessonId).step();
                    deleted[i].judgementsDeleted = sqlite3_changes(db);
                    sql::Statement b(db, "DELETE FROM review_state WHERE lesson_id = ?1");
                    b.bind(1, t.lessonId).step();
                    continue;
                }
                const Judgement& j = t.judgement;
                if (j.lessonId.empty() || !isValidElementKind(int(j.elementKind)) ||
                    !validLevel(j.level) || int(j.form) < 0 || int(j.form) > 3 ||
                    int(j.verdict) < 0 || int(j.verdict) > 3 || !std::isfinite(j.overlapPercent)) {
                    stored[i].error = {HistoryFailure::InvalidJudgement,
                                       HistoryFailure::None,
                                       "invalid judgement: lesson id '" + j.lessonId +
                                           "', element kind " + std::to_string(int(j.elementKind)) +
                                           ", level '" + std::string(1, j.level) + "'",
                                       {}};
                    continue;
                }
                stored[i].id = apply(j);
                stored[i].stored = true;
            }
            sql::exec(db, "COMMIT");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const HistoryError& e) {
        failure = e.text();
    } catch (const std::exception& e) {
        failure = {HistoryFailure::WriteFailed, HistoryFailure::None, e.what(), {}};
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        WriterTask& t = batch[i];
        if (t.kind == WriterTask::Kind::Delete) {
            DeleteReport r = deleted[i];
            r.done = failure.empty();
            if (!r.done) {
                r.judgementsDeleted = 0;
                r.error = {HistoryFailure::DeleteFailed, failure.failure, failure.detail, {}};
            }
            deliver(t.onDeleted, std::move(r));
        } else {
            StoredReport r = stored[i];
            if (!failure.empty()) {
                r = StoredReport{};
                r.error = {HistoryFailure::StoreFailed, failure.failure, failure.detail, {}};
            }
            deliver(t.onStored, std::move(r));
        }
    }
}

std::int64_t HistoryStore::Impl::apply(const Judgement& j) {
    sqlite3* db = writeDb.get();
    if (!insertJudgement)
        insertJudgement = std::make_unique<sql::Statement>(
            db, "INSERT INTO judgement (lesson_id, element_kind, element_no, lesson_no, "
                "cluster_no, question_form, overlap_percent, level, verdict, judged_at_ms) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    sql::Statement& ins = *insertJudgement;
    ins.reset();
    ins.bind(1, j.lessonId)
        .bind(2, int(j.elementKind))
        .bind(3, j.elementNo)
        .bind(4, j.lessonNo)
        .bind(5, j.clusterNo)
        .bind(6, int(j.form))
        .bind(7, j.overlapPercent)
        .bind(8, std::string_view(&j.level, 1))
        .bind(9, int(j.verdict))
        .bind(10, j.judgedAtMs)
        .step();
    const std::int64_t id = sqlite3_last_insert_rowid(db);
    updateState(j);
    return id;
}

// Advances the element's review state by the judgement; a judgement older
// than the element's last one (a clock set back) replays its whole history.
void HistoryStore::Impl::updateState(const Judgement& j) {
    sqlite3* db = writeDb.get();
    ReviewState st;
    bool known = false;
    {
        if (!selectState)
            selectState = std::make_unique<sql::Statement>(
                db, "SELECT stability, difficulty, last_review_ms, due_ms, scheduled_days, reps, "
                    "lapses FROM review_state WHERE lesson_id = ?1 AND element_kind = ?2 AND "
                    "element_no = ?3");
        sql::Statement& sel = *selectState;
        sel.reset();
        sel.bind(1, j.lessonId).bind(2, int(j.elementKind)).bind(3, j.elementNo);
        if (sel.step()) {
            st = readState(sel, 0);
            known = true;
        }
        sel.reset();
    }
    Judgement last = j;
    if (!known || j.judgedAtMs >= st.lastReviewMs) {
        st = scheduler.next(st, j.judgedAtMs, ratingOf(j.verdict));
    } else {
        st = ReviewState{};
        sql::Statement all(db, "SELECT verdict, judged_at_ms, lesson_no, cluster_no, "
                               "question_form, overlap_percent, level FROM judgement WHERE "
                               "lesson_id = ?1 AND element_kind = ?2 AND element_no = ?3 "
                               "ORDER BY judged_at_ms, id");
        all.bind(1, j.lessonId).bind(2, int(j.elementKind)).bind(3, j.elementNo);
        while (all.step()) {
            last.verdict = Verdict(all.integer(0));
            last.judgedAtMs = all.int64(1);
            last.lessonNo = all.integer(2);
            last.clusterNo = all.integer(3);
            last.form = QuestionForm(all.integer(4));
            last.overlapPercent = all.real(5);
            const std::string lv = all.text(6);
            last.level = lv.empty() ? 'M' : lv[0];
            st = scheduler.next(st, last.judgedAtMs, ratingOf(last.verdict));
        }
    }
    if (!writeState)
        writeState = std::make_unique<sql::Statement>(
            db, "INSERT OR REPLACE INTO review_state (lesson_id, element_kind, element_no, "
                "lesson_no, cluster_no, last_form, last_overlap_percent, last_level, stability, "
                "difficulty, last_review_ms, due_ms, scheduled_days, reps, lapses) VALUES (?1, "
                "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    sql::Statement& up = *writeState;
    up.reset();
    up.bind(1, j.lessonId)
        .bind(2, int(j.elementKind))
        .bind(3, j.elementNo)
        .bind(4, last.lessonNo)
        .bind(5, last.clusterNo)
        .bind(6, int(last.form))
        .bind(7, last.overlapPercent)
        .bind(8, std::string_view(&last.level, 1))
        .bind(9, st.stability)
        .bind(10, st.difficulty)
        .bind(11, st.lastReviewMs)
        .bind(12, st.dueMs)
        .bind(13, st.scheduledDays)
        .bind(14, st.reps)
        .bind(15, st.lapses)
        .step();
}

} // namespace svk::history
