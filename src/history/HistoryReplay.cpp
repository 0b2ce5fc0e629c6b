// The writer's side of the review states: each memory's state computed from
// its log (Replay.h) and stored with its flags, the clock-ahead check, the
// whole recomputation and what opening a file prepares.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "history/Replay.h"
#include "history/Schema.h"
#include "history/StoreImpl.h"

namespace svk::history {

namespace {

using StateKey = std::tuple<std::string, int, int, int>; // lesson, kind, element, skill

// Reads every stored state into a map keyed by lesson, kind, element and skill. recomputeAll
// compares two such snapshots.
std::map<StateKey, ReviewState> allStates(sqlite3* db) {
    std::map<StateKey, ReviewState> out;
    sql::Statement st(db, (std::string("SELECT lesson_id, element_kind, element_no, skill, ") +
                           kStateColumns + " FROM review_state")
                              .c_str());
    while (st.step())
        out[{st.text(0), st.integer(1), st.integer(2), st.integer(3)}] = readState(st, 4);
    return out;
}

// Days, reps and lapses must match exactly, while stability and difficulty may differ by less than
// 1e-9. lastReviewMs, dueMs and scheduledDays are not compared.
bool sameState(const ReviewState& a, const ReviewState& b) {
    return a.dueDay == b.dueDay && a.lastDay == b.lastDay && a.reps == b.reps &&
           a.lapses == b.lapses && std::fabs(a.stability - b.stability) < 1e-9 &&
           std::fabs(a.difficulty - b.difficulty) < 1e-9;
}

// Names a memory for a report line as lesson id, kind name, element number and skill name,
// separated by spaces.
std::string describe(const StateKey& k) {
    return std::get<0>(k) + " " + elementKindName(ElementKind(std::get<1>(k))) + " " +
           std::to_string(std::get<2>(k)) + " " + skillName(Skill(std::get<3>(k)));
}

std::string stateText(const ReviewState& s) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "due %s, S %.4f, D %.4f, reps %d, lapses %d",
                  dateOfDay(s.dueDay).c_str(), s.stability, s.difficulty, s.reps, s.lapses);
    return buf;
}

} // namespace

// Recomputes one memory's state from its judgements and writes it to review_state on the write
// connection, along with any changed flags. When `before` or `after` is given, the stored state
// before and the computed state after are returned through them.
void HistoryStore::Impl::replay(const MemoryKey& key, std::optional<ReviewState>* before,
                                std::optional<ReviewState>* after) {
    sqlite3* db = writeDb.get();
    const ElementKey& e = key.element;
    if (before) {
        sql::Statement old(db, (std::string("SELECT ") + kStateColumns +
                                " FROM review_state WHERE lesson_id = ?1 AND element_kind = ?2 "
                                "AND element_no = ?3 AND skill = ?4")
                                   .c_str());
        old.bind(1, e.lessonId).bind(2, int(e.kind)).bind(3, e.elementNo).bind(4, int(key.skill));
        *before = old.step() ? std::optional(readState(old, 0)) : std::nullopt;
    }
    // A memory's skill is matched by comparing it with whether question_form is 3. Only judgements
    // logged after the memory's reset id are read, or all of them when the memory has no reset.
    sql::Statement rows(
        db, "SELECT id, judged_at_ms, utc_offset_min, verdict, flags, lesson_no, cluster_no, "
            "question_form, overlap_percent, level FROM judgement WHERE lesson_id = ?1 AND "
            "element_kind = ?2 AND element_no = ?3 AND (question_form = 3) = ?4 AND id > "
            "COALESCE((SELECT after_id FROM memory_reset WHERE lesson_id = ?1 AND "
            "element_kind = ?2 AND element_no = ?3 AND skill = ?4), 0) ORDER BY id");
    rows.bind(1, e.lessonId).bind(2, int(e.kind)).bind(3, e.elementNo).bind(4, int(key.skill));
    std::vector<LogRow> log;
    std::vector<int> oldFlags;
    // `last` ends up holding the as-asked details of the newest row, which are stored with the
    // state.
    Judgement last;
    while (rows.step()) {
        LogRow r;
        r.id = rows.int64(0);
        r.judgedAtMs = rows.int64(1);
        r.utcOffsetMinutes = rows.integer(2);
        r.verdict = Verdict(rows.integer(3));
        oldFlags.push_back(rows.integer(4));
        // The stored clock-ahead bit is passed to the replay. The old flags are kept so that only
        // changed rows are written back.
        r.clockAhead = (oldFlags.back() & kFlagClockAhead) != 0;
        readAsked(rows, 5, last.lessonNo, last.clusterNo, last.form, last.overlapPercent,
                  last.level);
        log.push_back(r);
    }
    rows.reset();
    for (LogRow& r : log) {
        if (!r.clockAhead) continue;
        // A clock-ahead row is given the earliest stamp of any judgement logged after it, in any
        // memory, or its own stamp when none follows.
        sql::Statement next(db, "SELECT MIN(judged_at_ms) FROM judgement WHERE id > ?1");
        next.bind(1, r.id);
        r.nextStampMs = next.step() && !next.isNull(0) ? next.int64(0) : r.judgedAtMs;
    }
    const ReplayResult result = replayMemory(scheduler, log, settings.dayStartMinutes);
    for (std::size_t i = 0; i < log.size(); ++i) {
        // result.flags is read by the same index as log, so replayMemory must return one flag
        // value per row, in the same order.
        if (result.flags[i] == oldFlags[i]) continue;
        sql::Statement up(db, "UPDATE judgement SET flags = ?1 WHERE id = ?2");
        up.bind(1, result.flags[i]).bind(2, log[i].id).step();
    }
    if (after) *after = result.state;
    // With no resulting state, for example when every row falls before a reset, the stored row is
    // removed.
    if (!result.state) {
        sql::Statement del(db, "DELETE FROM review_state WHERE lesson_id = ?1 AND element_kind = "
                               "?2 AND element_no = ?3 AND skill = ?4");
        del.bind(1, e.lessonId).bind(2, int(e.kind)).bind(3, e.elementNo).bind(4, int(key.skill));
        del.step();
        return;
    }
    const ReviewState& st = *result.state;
    // The insert statement is prepared once and cached in writeState. It is reset before binding
    // and again after stepping, so the next call starts clean.
    if (!writeState)
        writeState = std::make_unique<sql::Statement>(
            db, "INSERT OR REPLACE INTO review_state (lesson_id, element_kind, element_no, skill, "
                "lesson_no, cluster_no, last_form, last_overlap_percent, last_level, stability, "
                "difficulty, last_review_ms, due_ms, scheduled_days, reps, lapses, last_day, "
                "due_day, scheduler_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)");
    sql::Statement& up = *writeState;
    up.reset();
    up.bind(1, e.lessonId)
        .bind(2, int(e.kind))
        .bind(3, e.elementNo)
        .bind(4, int(key.skill))
        .bind(5, last.lessonNo)
        .bind(6, last.clusterNo)
        .bind(7, int(last.form))
        .bind(8, last.overlapPercent)
        .bind(9, std::string_view(&last.level, 1))
        .bind(10, st.stability)
        .bind(11, st.difficulty)
        .bind(12, st.lastReviewMs)
        .bind(13, st.dueMs)
        .bind(14, st.scheduledDays)
        .bind(15, st.reps)
        .bind(16, st.lapses)
        .bind(17, st.lastDay)
        .bind(18, st.dueDay)
        .bind(19, schedulerId)
        .step();
    up.reset();
}

// Called with a new judgement's id and stamp. It marks with bit 4 every earlier judgement stamped
// more than a day after that stamp, then replays each affected memory.
void HistoryStore::Impl::flagClockAhead(std::int64_t id, std::int64_t stampMs) {
    sqlite3* db = writeDb.get();
    std::vector<MemoryKey> keys;
    {
        sql::Statement st(db, "SELECT DISTINCT lesson_id, element_kind, element_no, "
                              "question_form = 3 FROM judgement WHERE judged_at_ms > ?1 AND id < "
                              "?2 AND (flags & 4) = 0");
        // For example, a new judgement id 100 at stamp T makes id 90, stamped T + kDayMs + 1, a
        // candidate.
        st.bind(1, stampMs + kDayMs).bind(2, id);
        while (st.step())
            keys.push_back(
                {{st.text(0), ElementKind(st.integer(1)), st.integer(2)}, Skill(st.integer(3))});
    }
    // Only memories with at least one judgement not yet marked are collected. If there are none,
    // nothing is updated or replayed.
    if (keys.empty()) return;
    sql::Statement up(db, "UPDATE judgement SET flags = flags | 4 WHERE judged_at_ms > ?1 AND "
                          "id < ?2");
    up.bind(1, stampMs + kDayMs).bind(2, id).step();
    for (const MemoryKey& k : keys)
        replay(k);
}

// Rebuilds all flags and states from the whole log and reports what changed compared with before.
RecomputeReport HistoryStore::Impl::recomputeAll() {
    sqlite3* db = writeDb.get();
    RecomputeReport report;
    const std::map<StateKey, ReviewState> before = allStates(db);
    std::map<std::int64_t, int> flagsBefore;
    {
        sql::Statement st(db, "SELECT id, flags FROM judgement WHERE flags <> 0");
        while (st.step())
            flagsBefore[st.int64(0)] = st.integer(1);
    }
    // The clock-ahead marks from the whole log: a stamp more than a day after
    // the earliest stamp logged after it.
    {
        // All flags are cleared first, so the plain assignment of 4 below sets the clock-ahead bit
        // alone on a clean row.
        sql::exec(db, "UPDATE judgement SET flags = 0 WHERE flags <> 0");
        std::vector<std::int64_t> ahead;
        sql::Statement st(db, "SELECT id, judged_at_ms FROM judgement ORDER BY id DESC");
        std::optional<std::int64_t> laterMin;
        while (st.step()) {
            const std::int64_t t = st.int64(1);
            // The walk goes from the newest id to the oldest, keeping the minimum stamp seen so
            // far. For example, stamps of day 10, 1 and 2 for ids 1, 2 and 3 flag only id 1,
            // because 10 > 1 + 1.
            if (laterMin && t > *laterMin + kDayMs) ahead.push_back(st.int64(0));
            laterMin = laterMin ? std::min(*laterMin, t) : t;
        }
        st.reset();
        sql::Statement up(db, "UPDATE judgement SET flags = 4 WHERE id = ?1");
        for (std::int64_t id : ahead) {
            up.reset();
            up.bind(1, id).step();
        }
    }
    // Every state is deleted, so a memory with no judgements left shows up as removed in the
    // report.
    sql::exec(db, "DELETE FROM review_state");
    std::vector<MemoryKey> keys;
    {
        sql::Statement st(db, "SELECT DISTINCT lesson_id, element_kind, element_no, "
                              "question_form = 3 FROM judgement");
        while (st.step())
            keys.push_back(
                {{st.text(0), ElementKind(st.integer(1)), st.integer(2)}, Skill(st.integer(3))});
    }
    // The replay may add further flags of its own on top of the clock-ahead marks set above.
    for (const MemoryKey& k : keys)
        replay(k);
    const std::map<StateKey, ReviewState> after = allStates(db);
    report.memories = int(after.size());
    for (const auto& [k, s] : after) {
        auto it = before.find(k);
        if (it == before.end()) {
            ++report.added;
            report.changes.push_back(describe(k) + ": new, " + stateText(s));
        } else if (!sameState(it->second, s)) {
            ++report.changed;
            report.changes.push_back(describe(k) + ": " + stateText(it->second) + " -> " +
                                     stateText(s));
        }
    }
    // States kept before but not rebuilt are counted as removed.
    for (const auto& [k, s] : before)
        if (!after.count(k)) {
            ++report.removed;
            report.changes.push_back(describe(k) + ": removed (was " + stateText(s) + ")");
        }
    {
        // flagsChanged counts each id whose non-zero flags differ from before, including ids whose
        // flags became zero.
        sql::Statement st(db, "SELECT id, flags FROM judgement WHERE flags <> 0");
        std::map<std::int64_t, int> flagsAfter;
        while (st.step())
            flagsAfter[st.int64(0)] = st.integer(1);
        for (const auto& [id, f] : flagsAfter) {
            auto it = flagsBefore.find(id);
            if (it == flagsBefore.end() || it->second != f) ++report.flagsChanged;
        }
        for (const auto& [id, f] : flagsBefore)
            if (!flagsAfter.count(id)) ++report.flagsChanged;
    }
    return report;
}

// Runs in one write transaction, which is rolled back on any exception. It fills in missing
// offsets, finds or adds the scheduler row, reloads the settings and recomputes everything when
// the file is stale.
void HistoryStore::Impl::prepare(int foundVersion) {
    sqlite3* db = writeDb.get();
    // IMMEDIATE takes the write lock at the start, so no other writer can change the log between
    // these reads and writes.
    sql::exec(db, "BEGIN IMMEDIATE");
    try {
        // Judgements from before the offset was stored: this machine's offset
        // at their time is the best there is.
        {
            std::vector<std::pair<std::int64_t, std::int64_t>> rows;
            sql::Statement st(db, "SELECT id, judged_at_ms FROM judgement WHERE utc_offset_min "
                                  "IS NULL");
            while (st.step())
                rows.emplace_back(st.int64(0), st.int64(1));
            st.reset();
            sql::Statement up(db, "UPDATE judgement SET utc_offset_min = ?1 WHERE id = ?2");
            for (const auto& [id, ms] : rows) {
                up.reset();
                up.bind(1, localUtcOffsetMinutes(ms)).bind(2, id).step();
            }
        }
        {
            // INSERT OR IGNORE followed by a select gives the existing row for a known version and
            // parameters pair, or the newly added one.
            sql::Statement ins(db, "INSERT OR IGNORE INTO scheduler (version, parameters) VALUES "
                                   "(?1, ?2)");
            ins.bind(1, std::string(FsrsScheduler::kVersion))
                .bind(2, scheduler.parametersText())
                .step();
            sql::Statement id(db,
                              "SELECT id FROM scheduler WHERE version = ?1 AND parameters = ?2");
            id.bind(1, std::string(FsrsScheduler::kVersion)).bind(2, scheduler.parametersText());
            // When no row is found, schedulerId keeps its previous value.
            if (id.step()) schedulerId = id.int64(0);
        }
        settings = readReviewSettings(db);
        // A found version of 0 or less does not count as older. Otherwise the file is stale when
        // its schema is older than the latest, or when any state was computed by another scheduler
        // row.
        bool stale = foundVersion > 0 && foundVersion < schema::latestVersion();
        if (!stale) {
            sql::Statement st(db, "SELECT 1 FROM review_state WHERE scheduler_id <> ?1 LIMIT 1");
            st.bind(1, schedulerId);
            stale = st.step();
        }
        if (stale) recomputeAll();
        sql::exec(db, "COMMIT");
    } catch (...) {
        // The raw ROLLBACK result is ignored, so the original exception is the one rethrown.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace svk::history
