// The rhythm of the learner's takes in the history (see HistoryStore.h):
// one row per take, written by the writer thread, read for the takes list
// and its trend.
#include "history/StoreImpl.h"

#include <cmath>

namespace svk::history {

// Queues the insert as a job for the writer and returns at once; `onDone` goes to `queueJob`
// together with that job, so the caller hears the outcome only through it.
void HistoryStore::recordTakeRhythm(const TakeRhythm& t,
                                    std::function<void(const ErrorText&)> onDone) {
    Impl* d = d_.get();
    d->queueJob(
        [d, t] {
            // With INSERT OR REPLACE, a row that clashes with one of the table's uniqueness
            // constraints replaces the old row instead of making the insert fail.
            sql::Statement ins(
                d->writeDb.get(),
                "INSERT OR REPLACE INTO take_rhythm (lesson_id, element_kind, element_no, "
                "recorded_at_ms, length_ms, heard_words, start_delay_ms, rhythm_ms, "
                "speed_ratio, length_correlation) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                "?10)");
            // A NaN is stored as NULL: unknown.
            ins.bind(1, t.element.lessonId)
                .bind(2, int(t.element.kind))
                .bind(3, t.element.elementNo)
                .bind(4, t.recordedAtMs)
                .bind(5, t.lengthMs)
                .bind(6, t.heardWords)
                .bind(7, t.startDelayMs)
                .bind(8, t.rhythmMs)
                .bind(9, t.speedRatio)
                .bind(10, t.lengthCorrelation)
                .step();
        },
        std::move(onDone));
}

// Runs on the read connection under `readMutex`. Takes come back oldest first by `recorded_at_ms`,
// and the result is empty when the element has none.
std::vector<TakeRhythm> HistoryStore::takeRhythms(const ElementKey& key) const {
    std::lock_guard lock(d_->readMutex);
    sql::Statement st(
        d_->readDb.get(),
        "SELECT recorded_at_ms, length_ms, heard_words, start_delay_ms, rhythm_ms, speed_ratio, "
        "length_correlation FROM take_rhythm WHERE lesson_id = ?1 AND element_kind = ?2 AND "
        "element_no = ?3 ORDER BY recorded_at_ms");
    st.bind(1, key.lessonId).bind(2, int(key.kind)).bind(3, key.elementNo);
    std::vector<TakeRhythm> out;
    // Turns NULL back into NaN, so a value that was unknown when written is unknown again when
    // read.
    const auto real = [&st](int col) {
        return st.isNull(col) ? std::numeric_limits<double>::quiet_NaN() : st.real(col);
    };
    while (st.step()) {
        TakeRhythm t;
        // The key is not read from the row: the WHERE clause already fixed all three of its
        // columns to `key`.
        t.element = key;
        t.recordedAtMs = st.int64(0);
        t.lengthMs = st.integer(1);
        t.heardWords = st.integer(2);
        t.startDelayMs = real(3);
        t.rhythmMs = real(4);
        t.speedRatio = real(5);
        t.lengthCorrelation = real(6);
        out.push_back(t);
    }
    return out;
}

} // namespace svk::history
