// The history store: opening and checking the file, the writer thread, and
// the queries. See HistoryStore.h for the guarantees.
#include "history/HistoryStore.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <thread>

#include "history/OverlapRule.h"
#include "history/Schema.h"
#include "history/Sqlite.h"

namespace svk::history {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kDayMs = 86400000;
constexpr std::size_t kMaxBatch = 1000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// "YYYY-MM-DD" of a day number (days since 1970-01-01), proleptic Gregorian.
std::string dateOfDay(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t dd = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t mm = mp < 10 ? mp + 3 : mp - 9;
    if (mm <= 2) ++y;
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                  static_cast<long long>(mm), static_cast<long long>(dd));
    return buf;
}

std::string isoUtc(std::int64_t ms) {
    const std::int64_t day = floorDiv(ms, kDayMs);
    const std::int64_t rest = ms - day * kDayMs;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%sT%02lld:%02lld:%02lld.%03lldZ", dateOfDay(day).c_str(),
                  static_cast<long long>(rest / 3600000), static_cast<long long>(rest / 60000 % 60),
                  static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
    return buf;
}

std::string csvField(std::string_view s) {
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string shortest(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DbPtr = std::unique_ptr<sqlite3, SqliteCloser>;

enum class CheckOutcome { Good, Damaged, Failed };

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
    const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    c.db.reset(raw);
    if (rc != SQLITE_OK) {
        c.outcome = isDamageCode(rc) ? CheckOutcome::Damaged : CheckOutcome::Failed;
        c.detail = std::string("open: ") + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        return c;
    }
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
            if (line != "ok" && problems.size() < 5) problems.push_back(line);
        }
    }
    sqlite3_finalize(st);
    if (src != SQLITE_DONE) {
        c.outcome = isDamageCode(src) ? CheckOutcome::Damaged : CheckOutcome::Failed;
        c.detail = std::string("quick_check: ") + sqlite3_errmsg(raw);
        return c;
    }
    if (!problems.empty()) {
        c.outcome = CheckOutcome::Damaged;
        c.detail = "quick_check:";
        for (const auto& p : problems) c.detail += " " + p + ";";
        return c;
    }
    char* err = nullptr;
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
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Renames the database and its -wal and -shm files to "<path>.damaged-<time>"
// (the WAL may hold committed judgements, so it goes along and keeps its
// pairing). Returns the new name of the database, or empty with `error`.
std::string moveAside(const std::string& path, std::string& error) {
    std::string target = path + ".damaged-" + timeStamp();
    for (int n = 2; fs::exists(target) || fs::exists(target + "-wal"); ++n)
        target = path + ".damaged-" + timeStamp() + "-" + std::to_string(n);
    std::error_code ec;
    fs::rename(path, target, ec);
    if (ec) {
        error = "rename " + path + " -> " + target + ": " + ec.message();
        return {};
    }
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

ErrorText openFailure(const std::string& path, const std::string& detail) {
    return {"学習履歴のファイルを開けなかったため、今回の判定は記録されません。",
            path + ": " + detail};
}

struct Task {
    enum class Kind { Record, Delete } kind = Kind::Record;
    Judgement judgement;
    std::function<void(const StoredReport&)> onStored;
    std::string lessonId;
    std::function<void(const DeleteReport&)> onDeleted;
};

bool validLevel(char c) { return c == 'L' || c == 'M' || c == 'H'; }

ReviewState readState(const sql::Statement& st, int first) {
    ReviewState s;
    s.stability = st.real(first);
    s.difficulty = st.real(first + 1);
    s.lastReviewMs = st.int64(first + 2);
    s.dueMs = st.int64(first + 3);
    s.scheduledDays = st.integer(first + 4);
    s.reps = st.integer(first + 5);
    s.lapses = st.integer(first + 6);
    return s;
}

} // namespace

struct HistoryStore::Impl {
    std::string path;
    PostFunction post;
    DbPtr writeDb;
    DbPtr readDb;
    FsrsScheduler scheduler;
    // The writer's statements, prepared once (destroyed before the databases).
    std::unique_ptr<sql::Statement> insertJudgement, selectState, writeState;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Task> queue;
    std::uint64_t enqueued = 0;
    std::uint64_t completed = 0;
    bool stopping = false;
    std::thread writer;

    mutable std::mutex readMutex;

    void run();
    void commit(std::vector<Task>& batch);
    std::int64_t apply(const Judgement& j);
    void updateState(const Judgement& j);
    template <class Report>
    void deliver(const std::function<void(const Report&)>& cb, Report r) {
        if (!cb) return;
        if (post)
            post([cb, r = std::move(r)] { cb(r); });
        else
            cb(r);
    }
};

void HistoryStore::Impl::run() {
    for (;;) {
        std::vector<Task> batch;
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

void HistoryStore::Impl::commit(std::vector<Task>& batch) {
    sqlite3* db = writeDb.get();
    std::vector<StoredReport> stored(batch.size());
    std::vector<DeleteReport> deleted(batch.size());
    ErrorText failure;
    try {
        sql::exec(db, "BEGIN IMMEDIATE");
        try {
            for (std::size_t i = 0; i < batch.size(); ++i) {
                Task& t = batch[i];
                if (t.kind == Task::Kind::Delete) {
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
                    int(j.verdict) < 0 || int(j.verdict) > 3) {
                    stored[i].error = {"記録できない判定でした。この判定は保存されていません。",
                                       "invalid judgement: lesson id '" + j.lessonId +
                                           "', element kind " +
                                           std::to_string(int(j.elementKind)) + ", level '" +
                                           std::string(1, j.level) + "'"};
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
        failure = {"学習履歴のデータベースに書き込めませんでした。", e.what()};
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        Task& t = batch[i];
        if (t.kind == Task::Kind::Delete) {
            DeleteReport r = deleted[i];
            r.done = failure.empty();
            if (!r.done) {
                r.judgementsDeleted = 0;
                r.error = {"この教材の学習履歴を消せませんでした。", failure.full()};
            }
            deliver(t.onDeleted, std::move(r));
        } else {
            StoredReport r = stored[i];
            if (!failure.empty()) {
                r = StoredReport{};
                r.error = {"判定を学習履歴に保存できませんでした。", failure.full()};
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

HistoryStore::HistoryStore(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {
    d_->writer = std::thread([this] { d_->run(); });
}

HistoryStore::~HistoryStore() {
    {
        std::lock_guard lock(d_->mutex);
        d_->stopping = true;
    }
    d_->wake.notify_all();
    if (d_->writer.joinable()) d_->writer.join();
}

OpenResult HistoryStore::open(const std::string& path, PostFunction post) {
    OpenResult result;
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) {
        result.message = openFailure(path, "create folder: " + ec.message());
        return result;
    }

    Checked c = openAndCheck(path);
    if (c.outcome == CheckOutcome::Damaged) {
        c.db.reset();
        std::string error;
        const std::string kept = moveAside(path, error);
        if (kept.empty()) {
            result.message = {"学習履歴のファイルが壊れていますが、別の名前で残せなかったため、"
                              "履歴を開きませんでした。ファイルはそのままです。",
                              path + ": " + c.detail + "; " + error};
            return result;
        }
        result.damagedCopyPath = kept;
        result.message = {"学習履歴のファイルが壊れていたため、新しい学習履歴を始めました。"
                          "壊れたファイルは消さずに「" +
                              kept + "」として残してあります。",
                          path + ": " + c.detail};
        const std::string damageDetail = c.detail;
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
        schema::migrate(c.db.get());
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        impl->readDb.reset(raw);
        if (rc != SQLITE_OK) sql::fail(raw, "open for reading");
        sqlite3_busy_timeout(raw, 5000);
        sql::exec(raw, "PRAGMA query_only = 1");
    } catch (const HistoryError& e) {
        result.status = OpenResult::Status::Failed;
        result.message = e.text();
        if (result.message.detail.find(path) == std::string::npos)
            result.message.detail = path + ": " + result.message.detail;
        return result;
    }
    impl->writeDb = std::move(c.db);
    result.store.reset(new HistoryStore(std::move(impl)));
    return result;
}

void HistoryStore::record(const Judgement& j, std::function<void(const StoredReport&)> onStored) {
    Task t;
    t.kind = Task::Kind::Record;
    t.judgement = j;
    t.onStored = std::move(onStored);
    {
        std::lock_guard lock(d_->mutex);
        d_->queue.push_back(std::move(t));
        ++d_->enqueued;
    }
    d_->wake.notify_one();
}

void HistoryStore::deleteLesson(const std::string& lessonId,
                                std::function<void(const DeleteReport&)> onDone) {
    Task t;
    t.kind = Task::Kind::Delete;
    t.lessonId = lessonId;
    t.onDeleted = std::move(onDone);
    {
        std::lock_guard lock(d_->mutex);
        d_->queue.push_back(std::move(t));
        ++d_->enqueued;
    }
    d_->wake.notify_one();
}

void HistoryStore::flush() {
    std::unique_lock lock(d_->mutex);
    const std::uint64_t target = d_->enqueued;
    d_->idle.wait(lock, [&] { return d_->completed >= target; });
}

const std::string& HistoryStore::path() const { return d_->path; }

int HistoryStore::schemaVersion() { return schema::latestVersion(); }

ReviewQueue HistoryStore::reviewQueue(const std::string& lessonId, std::int64_t nowMs) const {
    std::lock_guard lock(d_->readMutex);
    sqlite3* db = d_->readDb.get();
    sql::exec(db, "BEGIN"); // one snapshot for both statements
    ReviewQueue q;
    try {
        sql::Statement st(db, "SELECT element_kind, element_no, lesson_no, cluster_no, last_form, "
                              "last_overlap_percent, last_level, stability, difficulty, "
                              "last_review_ms, due_ms, scheduled_days, reps, lapses FROM "
                              "review_state WHERE lesson_id = ?1 AND due_ms <= ?2 "
                              "ORDER BY due_ms, element_kind, element_no");
        st.bind(1, lessonId).bind(2, nowMs);
        while (st.step()) {
            ReviewItem it;
            it.kind = ElementKind(st.integer(0));
            it.elementNo = st.integer(1);
            it.lessonNo = st.integer(2);
            it.clusterNo = st.integer(3);
            it.lastForm = QuestionForm(st.integer(4));
            it.lastOverlapPercent = st.real(5);
            const std::string lv = st.text(6);
            it.lastLevel = lv.empty() ? 'M' : lv[0];
            it.state = readState(st, 7);
            it.dueMs = it.state.dueMs;
            q.items.push_back(std::move(it));
        }
        q.dueCount = q.items.size();
        sql::Statement nx(db, "SELECT MIN(due_ms) FROM review_state WHERE lesson_id = ?1 AND "
                              "due_ms > ?2");
        nx.bind(1, lessonId).bind(2, nowMs);
        if (nx.step() && !nx.isNull(0)) q.nextDueMs = nx.int64(0);
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    sql::exec(db, "COMMIT");
    return q;
}

std::optional<ReviewState> HistoryStore::reviewState(const ElementKey& key) const {
    std::lock_guard lock(d_->readMutex);
    sql::Statement st(d_->readDb.get(),
                      "SELECT stability, difficulty, last_review_ms, due_ms, scheduled_days, reps, "
                      "lapses FROM review_state WHERE lesson_id = ?1 AND element_kind = ?2 AND "
                      "element_no = ?3");
    st.bind(1, key.lessonId).bind(2, int(key.kind)).bind(3, key.elementNo);
    if (!st.step()) return std::nullopt;
    return readState(st, 0);
}

std::vector<Judgement> HistoryStore::elementHistory(const ElementKey& key) const {
    std::lock_guard lock(d_->readMutex);
    sql::Statement st(d_->readDb.get(),
                      "SELECT lesson_no, cluster_no, question_form, overlap_percent, level, "
                      "verdict, judged_at_ms FROM judgement WHERE lesson_id = ?1 AND "
                      "element_kind = ?2 AND element_no = ?3 ORDER BY judged_at_ms, id");
    st.bind(1, key.lessonId).bind(2, int(key.kind)).bind(3, key.elementNo);
    std::vector<Judgement> out;
    while (st.step()) {
        Judgement j;
        j.lessonId = key.lessonId;
        j.elementKind = key.kind;
        j.elementNo = key.elementNo;
        j.lessonNo = st.integer(0);
        j.clusterNo = st.integer(1);
        j.form = QuestionForm(st.integer(2));
        j.overlapPercent = st.real(3);
        const std::string lv = st.text(4);
        j.level = lv.empty() ? 'M' : lv[0];
        j.verdict = Verdict(st.integer(5));
        j.judgedAtMs = st.int64(6);
        out.push_back(std::move(j));
    }
    return out;
}

double HistoryStore::proposeOverlap(const ElementKey& key, double defaultPercent,
                                    double minPercent, double maxPercent) const {
    std::vector<OverlapSample> samples;
    for (const Judgement& j : elementHistory(key))
        if (j.form == QuestionForm::Overlapped) samples.push_back({j.overlapPercent, j.verdict});
    return proposeNextOverlap(samples, defaultPercent, minPercent, maxPercent);
}

std::vector<DayCount> HistoryStore::judgementsPerDay(int weeks, std::int64_t nowMs,
                                                     int utcOffsetMinutes,
                                                     const std::string& lessonId) const {
    weeks = std::clamp(weeks, 1, 520);
    const std::int64_t off = std::int64_t(utcOffsetMinutes) * 60000;
    const std::int64_t today = floorDiv(nowMs + off, kDayMs);
    const std::int64_t first = today - std::int64_t(weeks) * 7 + 1;
    std::vector<DayCount> days(std::size_t(weeks) * 7);
    for (std::size_t i = 0; i < days.size(); ++i) days[i].date = dateOfDay(first + std::int64_t(i));

    std::lock_guard lock(d_->readMutex);
    std::string q = "SELECT (judged_at_ms + ?1) / 86400000, SUM(verdict = 1), SUM(verdict <> 1) "
                    "FROM judgement WHERE judged_at_ms >= ?2 AND judged_at_ms < ?3";
    if (!lessonId.empty()) q += " AND lesson_id = ?4";
    q += " GROUP BY 1";
    sql::Statement st(d_->readDb.get(), q.c_str());
    st.bind(1, off).bind(2, first * kDayMs - off).bind(3, (today + 1) * kDayMs - off);
    if (!lessonId.empty()) st.bind(4, lessonId);
    while (st.step()) {
        const std::int64_t idx = st.int64(0) - first;
        if (idx < 0 || idx >= std::int64_t(days.size())) continue;
        days[std::size_t(idx)].ok = st.integer(1);
        days[std::size_t(idx)].notOk = st.integer(2);
    }
    return days;
}

std::vector<KindShare> HistoryStore::okShareByKind(const std::string& lessonId) const {
    std::lock_guard lock(d_->readMutex);
    std::string q = "SELECT element_kind, SUM(verdict = 1), COUNT(*) FROM judgement";
    if (!lessonId.empty()) q += " WHERE lesson_id = ?1";
    q += " GROUP BY element_kind ORDER BY element_kind";
    sql::Statement st(d_->readDb.get(), q.c_str());
    if (!lessonId.empty()) st.bind(1, lessonId);
    std::vector<KindShare> out;
    while (st.step()) {
        KindShare k;
        k.kind = ElementKind(st.integer(0));
        k.ok = st.integer(1);
        k.total = st.integer(2);
        out.push_back(k);
    }
    return out;
}

std::array<int, 14> HistoryStore::dueForecast(std::int64_t nowMs, int utcOffsetMinutes,
                                              const std::string& lessonId) const {
    const std::int64_t off = std::int64_t(utcOffsetMinutes) * 60000;
    const std::int64_t today = floorDiv(nowMs + off, kDayMs);
    std::array<int, 14> out{};
    std::lock_guard lock(d_->readMutex);
    // Day numbers are computed in C++ so that times before 1970 still floor.
    std::string q = "SELECT due_ms, COUNT(*) FROM review_state WHERE due_ms < ?1";
    if (!lessonId.empty()) q += " AND lesson_id = ?2";
    q += " GROUP BY due_ms";
    sql::Statement st(d_->readDb.get(), q.c_str());
    st.bind(1, (today + 14) * kDayMs - off);
    if (!lessonId.empty()) st.bind(2, lessonId);
    while (st.step()) {
        const std::int64_t day = floorDiv(st.int64(0) + off, kDayMs) - today;
        out[std::size_t(std::clamp<std::int64_t>(day, 0, 13))] += st.integer(1);
    }
    return out;
}

void HistoryStore::exportCsv(std::ostream& out, const std::string& lessonId) const {
    std::lock_guard lock(d_->readMutex);
    std::string q = "SELECT id, judged_at_ms, lesson_id, cluster_no, lesson_no, element_kind, "
                    "element_no, question_form, overlap_percent, level, verdict FROM judgement";
    if (!lessonId.empty()) q += " WHERE lesson_id = ?1";
    q += " ORDER BY judged_at_ms, id";
    sql::Statement st(d_->readDb.get(), q.c_str());
    if (!lessonId.empty()) st.bind(1, lessonId);
    out << "id,judged_at_utc,lesson_id,cluster,lesson,element_kind,element_type,element_no,"
           "question_form,overlap_percent,level,verdict\r\n";
    while (st.step()) {
        const int kind = st.integer(5);
        const int form = st.integer(7);
        const int verdict = st.integer(10);
        out << st.int64(0) << ',' << isoUtc(st.int64(1)) << ',' << csvField(st.text(2)) << ','
            << st.integer(3) << ',' << st.integer(4) << ','
            << csvField(isValidElementKind(kind) ? elementKindName(ElementKind(kind)) : "") << ','
            << kind << ',' << st.integer(6) << ','
            << csvField(form >= 0 && form <= 3 ? questionFormName(QuestionForm(form)) : "")
            << ',' << shortest(st.real(8)) << ',' << csvField(st.text(9)) << ','
            << csvField(verdict >= 0 && verdict <= 3 ? verdictName(Verdict(verdict)) : "")
            << "\r\n";
    }
}

} // namespace svk::history
