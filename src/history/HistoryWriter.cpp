// The writer thread of the history store: it commits every queued judgement
// in one transaction together with the element's new review state, then posts
// the callbacks.
#include <cmath>
#include <exception>

#include "history/StoreImpl.h"

namespace svk::history {

namespace {

// Caps the tasks taken from the queue per transaction; held retries are not counted. For example,
// 2500 queued judgements go out as batches of 1000, 1000 and 500.
constexpr std::size_t kMaxBatch = 1000;

bool validLevel(char c) {
    // The only levels accepted into the log.
    return c == 'L' || c == 'M' || c == 'H';
}

} // namespace

void HistoryStore::Impl::run() {
    for (;;) {
        std::vector<WriterTask> batch;
        std::size_t fresh = 0;
        bool closing = false;
        {
            std::unique_lock lock(mutex);
            const auto ready = [&] { return stopping || !queue.empty(); };
            // With nothing held, the writer sleeps until a task arrives or stop is set. With
            // judgements held, it also wakes after retryEvery with an empty queue, so it can try
            // them again.
            if (held.empty())
                wake.wait(lock, ready);
            else
                wake.wait_for(lock, retryEvery, ready);
            // At stop, the loop first runs one more batch with closing true. commit then reports
            // failures instead of holding them, so held empties and the next pass returns.
            if (queue.empty() && held.empty() && stopping) return; // everything is written
            closing = stopping;
            // The held judgements go first, so the log keeps the order they were made in.
            for (WriterTask& t : held)
                batch.push_back(std::move(t));
            held.clear();
            while (!queue.empty() && fresh < kMaxBatch) {
                batch.push_back(std::move(queue.front()));
                queue.pop_front();
                ++fresh;
            }
        }
        // The commit runs without the mutex, so callers can keep queuing during the write.
        commit(batch, closing);
        {
            std::lock_guard lock(mutex);
            // completed advances only after commit has delivered its callbacks, which is the point
            // flush() waits for.
            completed += fresh;
        }
        idle.notify_all();
    }
}

void HistoryStore::Impl::commit(std::vector<WriterTask>& batch, bool closing) {
    sqlite3* db = writeDb.get();
    std::vector<StoredReport> stored(batch.size());
    std::vector<DeleteReport> deleted(batch.size());
    ErrorText failure;
    try {
        // One IMMEDIATE transaction takes the write lock at once and covers the whole batch. Any
        // throw inside rolls back every task in it, including those that had already succeeded.
        sql::exec(db, "BEGIN IMMEDIATE");
        try {
            for (std::size_t i = 0; i < batch.size(); ++i) {
                WriterTask& t = batch[i];
                if (t.kind == WriterTask::Kind::Job) {
                    t.job();
                    continue;
                }
                if (t.kind == WriterTask::Kind::Delete) {
                    sql::Statement a(db, "DELETE FROM judgement WHERE lesson_id = ?1");
                    a.bind(1, t.lessonId).step();
                    // Read straight after the judgement delete, before the other deletes overwrite
                    // the change count.
                    deleted[i].judgementsDeleted = sqlite3_changes(db);
                    sql::Statement b(db, "DELETE FROM review_state WHERE lesson_id = ?1");
                    b.bind(1, t.lessonId).step();
                    sql::Statement c(db, "DELETE FROM memory_reset WHERE lesson_id = ?1");
                    c.bind(1, t.lessonId).step();
                    sql::Statement e(db, "DELETE FROM take_rhythm WHERE lesson_id = ?1");
                    e.bind(1, t.lessonId).step();
                    continue;
                }
                const Judgement& j = t.judgement;
                // An invalid judgement gets its own error and is skipped without failing the
                // batch. The checks require form 0–4, verdict 0–3, dictation data present exactly
                // when the form is Dictation, and an offset within ±1440 minutes.
                if (j.lessonId.empty() || !isValidElementKind(int(j.elementKind)) ||
                    !validLevel(j.level) || int(j.form) < 0 || int(j.form) > 4 ||
                    (j.form == QuestionForm::Dictation) != j.dictation.has_value() ||
                    (j.dictation && (j.dictation->missedWords < 0 ||
                                     j.dictation->extraWords < 0 || j.dictation->replays < 0)) ||
                    int(j.verdict) < 0 || int(j.verdict) > 3 || !std::isfinite(j.overlapPercent) ||
                    j.utcOffsetMinutes < -24 * 60 || j.utcOffsetMinutes > 24 * 60) {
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
            // The rollback's own result is ignored, and the original exception goes on to the
            // handlers below.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const HistoryError& e) {
        failure = e.text();
    } catch (const std::exception& e) {
        // Any other exception becomes WriteFailed with its message.
        failure = {HistoryFailure::WriteFailed, HistoryFailure::None, e.what(), {}};
    }
    const int heldBefore = heldCount.load();
    for (std::size_t i = 0; i < batch.size(); ++i) {
        WriterTask& t = batch[i];
        // After a failure, records are held without a callback (unless closing), while jobs and
        // deletes are reported as failed and never retried.
        if (t.kind == WriterTask::Kind::Record && !failure.empty() && !closing) {
            // Not lost: kept to be tried again; the caller hears once it is stored.
            held.push_back(std::move(t));
            continue;
        }
        if (t.kind == WriterTask::Kind::Job) {
            ErrorText e;
            if (!failure.empty())
                e = {HistoryFailure::WriteFailed, failure.failure, failure.detail, {}};
            deliver(t.jobDone, std::move(e));
        } else if (t.kind == WriterTask::Kind::Delete) {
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
                // A rolled-back batch stored nothing, so a report that had set stored true is
                // replaced by StoreFailed.
                r = StoredReport{};
                r.error = {HistoryFailure::StoreFailed, failure.failure, failure.detail, {}};
            }
            deliver(t.onStored, std::move(r));
        }
    }
    heldCount = int(held.size());
    // The handler hears every change in the count and every failed try while anything is held. For
    // example, a retry that stores all 3 held judgements sends 0 with an empty error.
    if (onHeldChanged && (heldCount != heldBefore || !held.empty())) {
        const int count = heldCount;
        const ErrorText why =
            held.empty()
                ? ErrorText{}
                : ErrorText{HistoryFailure::StoreFailed, failure.failure, failure.detail, {}};
        if (post)
            post([cb = onHeldChanged, count, why] { cb(count, why); });
        else
            onHeldChanged(count, why);
    }
}

std::int64_t HistoryStore::Impl::apply(const Judgement& j) {
    sqlite3* db = writeDb.get();
    // The insert is prepared once and kept in Impl, then reset before each use.
    if (!insertJudgement)
        insertJudgement = std::make_unique<sql::Statement>(
            db, "INSERT INTO judgement (lesson_id, element_kind, element_no, lesson_no, "
                "cluster_no, question_form, overlap_percent, level, verdict, judged_at_ms, "
                "utc_offset_min, missed_words, extra_words, replays) VALUES (?1, ?2, ?3, ?4, ?5, "
                "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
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
        .bind(11, j.utcOffsetMinutes);
    if (j.dictation) {
        ins.bind(12, j.dictation->missedWords)
            .bind(13, j.dictation->extraWords)
            .bind(14, j.dictation->replays);
    } else {
        // The dictation columns are NULL for every other question form.
        ins.bindNull(12).bindNull(13).bindNull(14);
    }
    ins.step();
    // The row id is read right after the insert, before replay() and flagClockAhead() run further
    // statements on the same connection.
    const std::int64_t id = sqlite3_last_insert_rowid(db);
    replay({{j.lessonId, j.elementKind, j.elementNo}, skillOf(j.form)});
    flagClockAhead(id, j.judgedAtMs);
    return id;
}

} // namespace svk::history
