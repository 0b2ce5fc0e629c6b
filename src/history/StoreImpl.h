// The inside of HistoryStore, shared by its source files: opening
// (HistoryStore.cpp), the writer thread (HistoryWriter.cpp), the review states
// it keeps (HistoryReplay.cpp) and the queries (HistoryQueries.cpp). Internal
// to the history module.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "history/HistoryStore.h"
#include "history/Sqlite.h"

namespace svk::history {

constexpr std::int64_t kDayMs = 86400000;

inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DbPtr = std::unique_ptr<sqlite3, SqliteCloser>;

// One piece of work for the writer thread.
struct WriterTask {
    enum class Kind { Record, Delete, Job } kind = Kind::Record;
    Judgement judgement;
    std::function<void(const StoredReport&)> onStored;
    std::string lessonId;
    std::function<void(const DeleteReport&)> onDeleted;
    // Kind::Job: work inside the batch's transaction, then `jobDone` with the
    // failure (empty when committed).
    std::function<void()> job;
    std::function<void(const ErrorText&)> jobDone;
};

// The nine review state columns starting at `first`: stability, difficulty,
// last_review_ms, due_ms, scheduled_days, reps, lapses, last_day, due_day.
ReviewState readState(const sql::Statement& st, int first);
constexpr const char* kStateColumns = "stability, difficulty, last_review_ms, due_ms, "
                                      "scheduled_days, reps, lapses, last_day, due_day";

// Where an element was asked: the five columns starting at `first`: lesson_no,
// cluster_no, the question form, the overlap percent and the level letter
// (an empty level reads as 'M'). A judgement row and a review state row both
// hold them.
void readAsked(const sql::Statement& st, int first, int& lessonNo, int& clusterNo,
               QuestionForm& form, double& overlapPercent, char& level);

// The review's settings stored in the file (the defaults for those not set).
ReviewSettings readReviewSettings(sqlite3* db);

struct HistoryStore::Impl {
    std::string path;
    PostFunction post;
    DbPtr writeDb;
    DbPtr readDb;
    FsrsScheduler scheduler;
    std::int64_t schedulerId = 0; // its row in the scheduler table
    ReviewSettings settings;      // as stored; the writer's copy
    // The writer's statements, prepared once (destroyed before the databases).
    std::unique_ptr<sql::Statement> insertJudgement, writeState;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<WriterTask> queue;
    std::uint64_t enqueued = 0;
    std::uint64_t completed = 0;
    bool stopping = false;
    std::thread writer;

    // Judgements whose commit failed (a lock held too long, a full disk, a
    // read-only file), kept in memory and tried again every retryEvery, with
    // the next judgement, and at close. Writer thread only; heldCount mirrors
    // their number for other threads.
    std::deque<WriterTask> held;
    std::atomic<int> heldCount{0};
    std::chrono::milliseconds retryEvery{10000};
    std::function<void(int, const ErrorText&)> onHeldChanged; // set before the first record

    mutable std::mutex readMutex;

    // Hands a task to the writer thread.
    void enqueue(WriterTask task);
    void run();
    void commit(std::vector<WriterTask>& batch, bool closing);
    std::int64_t apply(const Judgement& j);
    // Computes one memory's state again from its log and stores it (or
    // removes it when nothing of the log counts), with the rows' flags.
    // `before` receives the state it replaced.
    void replay(const MemoryKey& key, std::optional<ReviewState>* before = nullptr,
                std::optional<ReviewState>* after = nullptr);
    // Marks the judgements a clock set back by more than a day shows to have
    // been stamped ahead, and replays their memories.
    void flagClockAhead(std::int64_t id, std::int64_t stampMs);
    // Everything again from the log (after the scheduler or the day start
    // changed, a migration, or asked for).
    RecomputeReport recomputeAll();
    // Opening: the scheduler's row, the settings, offsets of migrated rows.
    void prepare(int foundVersion);
    void queueJob(std::function<void()> job, std::function<void(const ErrorText&)> done);
    template <class Report> void deliver(const std::function<void(const Report&)>& cb, Report r) {
        if (!cb) return;
        if (post)
            post([cb, r = std::move(r)] { cb(r); });
        else
            cb(r);
    }
};

} // namespace svk::history
