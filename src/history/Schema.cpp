// The history's tables. judgement keeps every verdict as given, in the order
// it was logged (its id); review_state holds each memory's FSRS state derived
// from its judgements, kept up to date by the writer in the same transaction,
// so the review queue is a range scan of an index and never a replay of the
// whole history. review_state can always be computed again from the log.
#include "history/Schema.h"

#include <string>

#include "history/Sqlite.h"

namespace svk::history::schema {

namespace {

// Step i brings a file from version i to version i + 1.
const char* const kMigrations[] = {
    // 0 -> 1
    R"sql(
CREATE TABLE judgement (
    id              INTEGER PRIMARY KEY,
    lesson_id       TEXT    NOT NULL, -- content hash of the lesson file
    element_kind    INTEGER NOT NULL, -- 2 word, 3 collocation, 4 phrase, 5 clause, 6 sentence
    element_no      INTEGER NOT NULL,
    lesson_no       INTEGER NOT NULL,
    cluster_no      INTEGER NOT NULL,
    question_form   INTEGER NOT NULL, -- 0 overlapped, 1 normal, 2 silent, 3 text (4 dictation from version 5)
    overlap_percent REAL    NOT NULL,
    level           TEXT    NOT NULL, -- 'L', 'M' or 'H'
    verdict         INTEGER NOT NULL, -- 0 Not, 1 OK, 2 Again(L), 3 Again(H)
    judged_at_ms    INTEGER NOT NULL  -- ms since the epoch, UTC
);
CREATE INDEX judgement_by_element ON judgement (lesson_id, element_kind, element_no, judged_at_ms);
CREATE INDEX judgement_by_time ON judgement (judged_at_ms);

CREATE TABLE review_state (
    lesson_id            TEXT    NOT NULL,
    element_kind         INTEGER NOT NULL,
    element_no           INTEGER NOT NULL,
    lesson_no            INTEGER NOT NULL, -- as last asked
    cluster_no           INTEGER NOT NULL,
    last_form            INTEGER NOT NULL,
    last_overlap_percent REAL    NOT NULL,
    last_level           TEXT    NOT NULL,
    stability            REAL    NOT NULL,
    difficulty           REAL    NOT NULL,
    last_review_ms       INTEGER NOT NULL,
    due_ms               INTEGER NOT NULL,
    scheduled_days       INTEGER NOT NULL,
    reps                 INTEGER NOT NULL,
    lapses               INTEGER NOT NULL,
    PRIMARY KEY (lesson_id, element_kind, element_no)
) WITHOUT ROWID;
CREATE INDEX review_state_by_due ON review_state (lesson_id, due_ms);
CREATE INDEX review_state_by_due_all ON review_state (due_ms);
)sql",
    // 1 -> 2: the learner's offset from UTC and the history's flags on every
    // judgement (rows from before are given this machine's offset at their
    // time afterwards, see HistoryStore::open), one state per memory (heard /
    // read) with its days and its scheduler, the review's settings and the
    // learner's resets. The old review_state is derived data: it is made again
    // from the log after the migration.
    R"sql(
ALTER TABLE judgement ADD COLUMN utc_offset_min INTEGER; -- NULL only until filled after migrating
ALTER TABLE judgement ADD COLUMN flags INTEGER NOT NULL DEFAULT 0; -- 1 repeat, 2 clock back, 4 clock ahead
DROP TABLE review_state;
CREATE TABLE scheduler (
    id         INTEGER PRIMARY KEY,
    version    TEXT NOT NULL,
    parameters TEXT NOT NULL,
    UNIQUE (version, parameters)
);
CREATE TABLE review_state (
    lesson_id            TEXT    NOT NULL,
    element_kind         INTEGER NOT NULL,
    element_no           INTEGER NOT NULL,
    skill                INTEGER NOT NULL, -- 0 listening, 1 reading
    lesson_no            INTEGER NOT NULL, -- as last asked
    cluster_no           INTEGER NOT NULL,
    last_form            INTEGER NOT NULL,
    last_overlap_percent REAL    NOT NULL,
    last_level           TEXT    NOT NULL,
    stability            REAL    NOT NULL,
    difficulty           REAL    NOT NULL,
    last_review_ms       INTEGER NOT NULL,
    due_ms               INTEGER NOT NULL,
    scheduled_days       INTEGER NOT NULL,
    reps                 INTEGER NOT NULL,
    lapses               INTEGER NOT NULL,
    last_day             INTEGER NOT NULL, -- the learner's day of the last counted verdict
    due_day              INTEGER NOT NULL,
    scheduler_id         INTEGER NOT NULL REFERENCES scheduler (id),
    PRIMARY KEY (lesson_id, element_kind, element_no, skill)
) WITHOUT ROWID;
CREATE INDEX review_state_by_due ON review_state (lesson_id, due_day);
CREATE INDEX review_state_by_due_all ON review_state (due_day);
CREATE TABLE review_setting (
    name  TEXT PRIMARY KEY,
    value INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE memory_reset (
    lesson_id    TEXT    NOT NULL,
    element_kind INTEGER NOT NULL,
    element_no   INTEGER NOT NULL,
    skill        INTEGER NOT NULL,
    after_id     INTEGER NOT NULL, -- judgements up to this id no longer count
    PRIMARY KEY (lesson_id, element_kind, element_no, skill)
) WITHOUT ROWID;
)sql",
    // 2 -> 3: edited lessons. A saved edit gives a lesson a new content hash;
    // lesson_edit records which file it came from and element_move how the
    // old element numbers became the new ones. The judgements carried across
    // are copies under the new identity, so the log alone still gives every
    // state.
    R"sql(
CREATE TABLE lesson_edit (
    id          INTEGER PRIMARY KEY,
    old_id      TEXT    NOT NULL, -- content hash before the edit
    new_id      TEXT    NOT NULL, -- and after it
    saved_at_ms INTEGER NOT NULL,
    UNIQUE (old_id, new_id)
);
CREATE TABLE element_move (
    edit_id      INTEGER NOT NULL REFERENCES lesson_edit (id),
    element_kind INTEGER NOT NULL,
    new_no       INTEGER NOT NULL,
    old_no       INTEGER NOT NULL, -- one row per old element the new one holds
    PRIMARY KEY (edit_id, element_kind, new_no, old_no)
) WITHOUT ROWID;
)sql",
    // 3 -> 4: the rhythm of each of the learner's takes, so its trend stays
    // when the take's sound has been pruned.
    R"sql(
CREATE TABLE take_rhythm (
    lesson_id          TEXT    NOT NULL,
    element_kind       INTEGER NOT NULL,
    element_no         INTEGER NOT NULL,
    recorded_at_ms     INTEGER NOT NULL, -- the take's time, ms since the epoch (names its file)
    length_ms          INTEGER NOT NULL,
    heard_words        INTEGER NOT NULL,
    start_delay_ms     REAL,             -- NULL: no word heard
    rhythm_ms          REAL,             -- mean absolute deviation of word starts; NULL: fewer than two words
    speed_ratio        REAL,
    length_correlation REAL,
    PRIMARY KEY (lesson_id, element_kind, element_no, recorded_at_ms)
) WITHOUT ROWID;
)sql",
    // 4 -> 5: dictation (question_form 4) keeps what the learner missed and
    // how often they listened again; NULL on every other form.
    R"sql(
ALTER TABLE judgement ADD COLUMN missed_words INTEGER;
ALTER TABLE judgement ADD COLUMN extra_words INTEGER;
ALTER TABLE judgement ADD COLUMN replays INTEGER;
)sql",
};

constexpr int kLatest = int(sizeof(kMigrations) / sizeof(kMigrations[0]));

} // namespace

int latestVersion() {
    return kLatest;
}

int versionOf(sqlite3* db) {
    sql::Statement st(db, "PRAGMA user_version");
    return st.step() ? st.integer(0) : 0;
}

int migrate(sqlite3* db) {
    int found = -1;
    for (;;) {
        sql::exec(db, "BEGIN IMMEDIATE");
        int v = 0;
        try {
            v = versionOf(db);
            if (found < 0) found = v;
            if (v > kLatest) {
                ErrorText t;
                t.failure = HistoryFailure::NewerVersion;
                t.detail = "user_version " + std::to_string(v) + ", this program knows up to " +
                           std::to_string(kLatest);
                throw HistoryError(std::move(t));
            }
            if (v == kLatest) {
                sql::exec(db, "COMMIT");
                return found;
            }
            sql::exec(db, kMigrations[v]);
            sql::exec(db, ("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
            sql::exec(db, "COMMIT");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

} // namespace svk::history::schema
