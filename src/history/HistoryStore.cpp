// The history store: opening and checking the file, and handing judgements
// to the writer thread. See HistoryStore.h for the guarantees.
#include "history/HistoryStore.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "history/Schema.h"
#include "history/StoreImpl.h"

namespace svk::history {

namespace fs = std::filesystem;

namespace {

// Three outcomes of opening and checking: Good leaves a usable connection, Damaged leads open() to
// rename the file aside and start a new one, and Failed (any other error, such as busy, I/O or
// permission) leaves the file as it was.
enum class CheckOutcome { Good, Damaged, Failed };

// The connection travels with the outcome, and it can hold an open handle even when the outcome is
// not Good, so whoever holds a Checked must reset it before touching the file.
struct Checked {
    CheckOutcome outcome = CheckOutcome::Failed;
    DbPtr db;
    std::string detail;
};

bool isDamageCode(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Opens the file and checks it; a good file comes back in WAL mode with
// synchronous=FULL.
Checked openAndCheck(const std::string& path) {
    Checked c;
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle is taken even when the open fails, since SQLite can return one along with an
    // error code. Its error message is read below, and the handle is closed when `c` goes away.
    c.db.reset(raw);
    if (rc != SQLITE_OK) {
        c.outcome = isDamageCode(rc) ? CheckOutcome::Damaged : CheckOutcome::Failed;
        c.detail = std::string("open: ") + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        return c;
    }
    // Waits up to 5 seconds for a lock held by another connection before a step reports busy.
    sqlite3_busy_timeout(raw, 5000);
    sqlite3_extended_result_codes(raw, 1);

    // quick_check: the structure of every page, without the slower
    // cross-check of index contents that integrity_check adds.
    sqlite3_stmt* st = nullptr;
    int src = sqlite3_prepare_v2(raw, "PRAGMA quick_check", -1, &st, nullptr);
    std::vector<std::string> problems;
    if (src == SQLITE_OK) {
        while ((src = sqlite3_step(st)) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const std::string line = t ? t : "";
            // A sound file yields the single row "ok". Otherwise each row names a problem, and
            // only the first five are kept for the message.
            if (line != "ok" && problems.size() < 5) problems.push_back(line);
        }
    }
    sqlite3_finalize(st);
    // SQLITE_DONE means every row was read. Any other code is a prepare or step error, sorted into
    // damage or failure by the same rule as the open.
    if (src != SQLITE_DONE) {
        c.outcome = isDamageCode(src) ? CheckOutcome::Damaged : CheckOutcome::Failed;
        c.detail = std::string("quick_check: ") + sqlite3_errmsg(raw);
        return c;
    }
    if (!problems.empty()) {
        c.outcome = CheckOutcome::Damaged;
        c.detail = "quick_check:";
        for (const auto& p : problems)
            c.detail += " " + p + ";";
        return c;
    }
    char* err = nullptr;
    // The journal mode and sync level are set only after the check has passed, so a damaged file
    // is never switched to WAL. `err` is allocated by SQLite and freed below.
    int mrc = sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr,
                           nullptr, &err);
    if (mrc != SQLITE_OK) {
        c.outcome = isDamageCode(mrc) ? CheckOutcome::Damaged : CheckOutcome::Failed;
        c.detail = std::string("journal mode: ") + (err ? err : sqlite3_errstr(mrc));
        sqlite3_free(err);
        return c;
    }
    c.outcome = CheckOutcome::Good;
    return c;
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    char buf[32];
    // Digits for year, month and day, a dash, then hour, minute and second: 15 characters plus the
    // terminator, well inside the 32-byte buffer.
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Renames the database and its -wal and -shm files to "<path>.damaged-<time>"
// (the WAL may hold committed judgements, so it goes along and keeps its
// pairing). Returns the new name of the database, or empty with `error`.
std::string moveAside(const std::string& path, std::string& error) {
    std::string target = path + ".damaged-" + timeStamp();
    // Avoids overwriting a copy kept earlier in the same second. The first try is
    // "<path>.damaged-<stamp>", then "-2", "-3" and so on, each with a fresh stamp.
    for (int n = 2; fs::exists(target) || fs::exists(target + "-wal"); ++n)
        target = path + ".damaged-" + timeStamp() + "-" + std::to_string(n);
    std::error_code ec;
    // The database is renamed first. If that fails, nothing has moved and the caller reports
    // DamagedNotKeptAside without opening a new history.
    fs::rename(path, target, ec);
    if (ec) {
        error = "rename " + path + " -> " + target + ": " + ec.message();
        return {};
    }
    // Each of the -wal and -shm files follows the database only if it exists. A failure here
    // returns empty even though the database itself has already moved.
    for (const char* suffix : {"-wal", "-shm"}) {
        if (fs::exists(path + suffix)) {
            fs::rename(path + suffix, target + suffix, ec);
            if (ec) {
                error = "rename " + path + suffix + ": " + ec.message();
                return {};
            }
        }
    }
    return target;
}

// Whether this user may write the file (and so its journal beside it).
bool writable(const std::string& path) {
#ifdef _WIN32
    std::error_code ec;
    const auto perms = fs::status(path, ec).permissions();
    return ec || (perms & fs::perms::owner_write) != fs::perms::none;
#else
    // errno is read only when access() fails, thanks to the short-circuit. Only a permission
    // refusal counts as not writable, and any other failure reason counts as writable.
    return ::access(path.c_str(), W_OK) == 0 || errno != EACCES;
#endif
}

ErrorText openFailure(const std::string& path, const std::string& detail) {
    // NotOpened with no second cause and no kept copy. The detail always starts with the path.
    return {HistoryFailure::NotOpened, HistoryFailure::None, path + ": " + detail, {}};
}

} // namespace

HistoryStore::HistoryStore(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {
    // The thread starts only after d_ is set, because run() reads it. The destructor joins the
    // thread before d_ is destroyed.
    d_->writer = std::thread([this] { d_->run(); });
}

HistoryStore::~HistoryStore() {
    {
        std::lock_guard lock(d_->mutex);
        // stopping is set under the mutex so the writer's wait predicate cannot miss it. run()
        // then commits whatever is queued or held, with closing true, before returning, so the
        // join waits for those writes.
        d_->stopping = true;
    }
    d_->wake.notify_all();
    if (d_->writer.joinable()) d_->writer.join();
}

OpenResult HistoryStore::open(const std::string& path, PostFunction post) {
    OpenResult result;
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    // Creating a folder that already exists is not an error. ec is set only on a real failure.
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) {
        result.message = openFailure(path, "create folder: " + ec.message());
        return result;
    }

    Checked c = openAndCheck(path);
    if (c.outcome == CheckOutcome::Damaged) {
        // The damaged connection is closed before the rename so that no handle on the file stays
        // open.
        c.db.reset();
        std::string error;
        const std::string kept = moveAside(path, error);
        if (kept.empty()) {
            result.message = {HistoryFailure::DamagedNotKeptAside,
                              HistoryFailure::None,
                              path + ": " + c.detail + "; " + error,
                              {}};
            return result;
        }
        result.damagedCopyPath = kept;
        result.message = {HistoryFailure::RecoveredFromDamage, HistoryFailure::None,
                          path + ": " + c.detail, kept};
        const std::string damageDetail = c.detail;
        // The path no longer names a file after the rename, so SQLITE_OPEN_CREATE makes a new
        // empty database there. If this second try is not Good, the NotOpened message carries both
        // details and the status stays Failed.
        c = openAndCheck(path);
        if (c.outcome != CheckOutcome::Good) {
            result.message = openFailure(path, damageDetail + "; then: " + c.detail);
            return result;
        }
        result.status = OpenResult::Status::RecoveredFromDamage;
    } else if (c.outcome == CheckOutcome::Failed) {
        result.message = openFailure(path, c.detail);
        return result;
    } else {
        result.status = OpenResult::Status::Opened;
    }

    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->post = std::move(post);
    try {
        const int found = schema::migrate(c.db.get());
        impl->writeDb = std::move(c.db);
        impl->prepare(found);
        sqlite3* raw = nullptr;
        // The query connection omits the CREATE flag because the file exists by now. `query_only`
        // makes it refuse writes, so only the writer thread changes the file.
        const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        impl->readDb.reset(raw);
        if (rc != SQLITE_OK) sql::fail(raw, "open for reading");
        sqlite3_busy_timeout(raw, 5000);
        sql::exec(raw, "PRAGMA query_only = 1");
    } catch (const HistoryError& e) {
        // On a failed setup, store stays null. After a recovery, damagedCopyPath still names the
        // copy that was kept aside.
        result.status = OpenResult::Status::Failed;
        result.message = e.text();
        // The path is prefixed only when the error text does not already contain it.
        if (result.message.detail.find(path) == std::string::npos)
            result.message.detail = path + ": " + result.message.detail;
        return result;
    }
    // A file that cannot be written is said at start, not at the first press.
    if (sqlite3_db_readonly(impl->writeDb.get(), "main") == 1 || !writable(path)) {
        result.readOnly = true;
        if (result.message.empty())
            result.message = {HistoryFailure::ReadOnly,
                              HistoryFailure::None,
                              path + ": the file is read-only",
                              {}};
    }
    // The constructor is private, so the store is built with `new` here rather than through
    // make_unique.
    result.store.reset(new HistoryStore(std::move(impl)));
    return result;
}

void HistoryStore::record(const Judgement& j, std::function<void(const StoredReport&)> onStored) {
    WriterTask t;
    t.kind = WriterTask::Kind::Record;
    t.judgement = j;
    t.onStored = std::move(onStored);
    d_->enqueue(std::move(t));
}

void HistoryStore::deleteLesson(const std::string& lessonId,
                                std::function<void(const DeleteReport&)> onDone) {
    WriterTask t;
    t.kind = WriterTask::Kind::Delete;
    t.lessonId = lessonId;
    t.onDeleted = std::move(onDone);
    d_->enqueue(std::move(t));
}

// A Job runs inside the writer's transaction. `done` receives an empty ErrorText, or WriteFailed
// if anything in the batch made it roll back.
void HistoryStore::Impl::queueJob(std::function<void()> job,
                                  std::function<void(const ErrorText&)> done) {
    WriterTask t;
    t.kind = WriterTask::Kind::Job;
    t.job = std::move(job);
    t.jobDone = std::move(done);
    enqueue(std::move(t));
}

void HistoryStore::setReviewSettings(const ReviewSettings& s,
                                     std::function<void(const ErrorText&)> onDone) {
    // The raw Impl pointer captured below stays valid because the destructor joins the writer
    // before Impl is freed.
    Impl* d = d_.get();
    d->queueJob(
        [d, s] {
            sql::Statement up(
                d->writeDb.get(),
                "INSERT OR REPLACE INTO review_setting (name, value) VALUES (?1, ?2)");
            up.bind(1, std::string("day_start_minutes")).bind(2, s.dayStartMinutes).step();
            up.reset();
            up.bind(1, std::string("daily_new_limit")).bind(2, s.dailyNewLimit).step();
            // Only a change of day start computes every state again. A new daily limit alone is
            // stored without recomputing.
            const bool newDay = s.dayStartMinutes != d->settings.dayStartMinutes;
            d->settings = s;
            if (newDay) d->recomputeAll();
        },
        std::move(onDone));
}

void HistoryStore::resetMemory(const MemoryKey& key, std::function<void(const ErrorText&)> onDone) {
    Impl* d = d_.get();
    d->queueJob(
        [d, key] {
            sql::Statement ins(
                d->writeDb.get(),
                "INSERT OR REPLACE INTO memory_reset (lesson_id, element_kind, element_no, skill, "
                "after_id) SELECT ?1, ?2, ?3, ?4, COALESCE(MAX(id), 0) FROM judgement");
            ins.bind(1, key.element.lessonId)
                .bind(2, int(key.element.kind))
                .bind(3, key.element.elementNo)
                .bind(4, int(key.skill))
                .step();
            d->replay(key);
        },
        std::move(onDone));
}

void HistoryStore::recompute(std::function<void(const RecomputeReport&)> onDone) {
    Impl* d = d_.get();
    // The report is shared between the job and the done callback. If the batch rolled back, the
    // counts the job filled in are still passed along, with done false and the error set.
    auto report = std::make_shared<RecomputeReport>();
    d->queueJob([d, report] { *report = d->recomputeAll(); },
                [report, onDone = std::move(onDone)](const ErrorText& e) {
                    RecomputeReport r = *report;
                    r.done = e.empty();
                    r.error = e;
                    if (onDone) onDone(r);
                });
}

void HistoryStore::Impl::enqueue(WriterTask task) {
    {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(task));
        // enqueued rises under the same lock as the push, so a flush() target never counts a task
        // that is not yet in the queue.
        ++enqueued;
    }
    wake.notify_one();
}

void HistoryStore::setHeldHandler(std::function<void(int, const ErrorText&)> onChanged) {
    std::lock_guard lock(d_->mutex);
    d_->onHeldChanged = std::move(onChanged);
}

void HistoryStore::setRetryInterval(std::chrono::milliseconds every) {
    {
        std::lock_guard lock(d_->mutex);
        // The writer reads the new interval at its next wait.
        d_->retryEvery = every;
    }
    d_->wake.notify_all();
}

int HistoryStore::heldCount() const {
    return d_->heldCount.load();
}

void HistoryStore::flush() {
    std::unique_lock lock(d_->mutex);
    const std::uint64_t target = d_->enqueued;
    // completed counts only tasks taken from the queue, not held retries. So flush returns once
    // every task queued so far has been through a commit, even if some of its judgements ended up
    // held. For example, with enqueued at 7 and completed at 5, it waits until the writer adds at
    // least 2.
    d_->idle.wait(lock, [&] { return d_->completed >= target; });
}

const std::string& HistoryStore::path() const {
    return d_->path;
}

int HistoryStore::schemaVersion() {
    // The latest version this code knows, not the version of an opened file.
    return schema::latestVersion();
}

} // namespace svk::history
