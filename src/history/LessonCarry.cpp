// Carrying a lesson's history across a saved edit: the edit and its element
// map are recorded, and each new element's memories get copies of the
// judgements that made the old element's state, so replaying the new log
// gives the state the old one had.
#include <memory>
#include <optional>

#include "history/StoreImpl.h"

namespace svk::history {

namespace {

std::optional<ReviewState> stateOf(sqlite3* db, const std::string& lesson, ElementKind kind, int no,
                                   Skill skill) {
    sql::Statement st(db, (std::string("SELECT ") + kStateColumns +
                           " FROM review_state WHERE lesson_id = ?1 AND element_kind = ?2 AND "
                           "element_no = ?3 AND skill = ?4")
                              .c_str());
    st.bind(1, lesson).bind(2, int(kind)).bind(3, no).bind(4, int(skill));
    return st.step() ? std::optional(readState(st, 0)) : std::nullopt;
}

// The old element whose memory the new one takes: the only one, or the
// weakest of several (least stable, then the earliest due); none when one of
// them was never judged, since that is weaker than any learnt memory.
std::optional<int> sourceOf(sqlite3* db, const std::string& lesson, ElementKind kind,
                            const std::vector<int>& olds, Skill skill) {
    if (olds.size() == 1) return olds.front();
    std::optional<int> weakest;
    std::optional<ReviewState> weakestState;
    for (int o : olds) {
        const auto s = stateOf(db, lesson, kind, o, skill);
        if (!s) return std::nullopt;
        if (!weakestState || s->stability < weakestState->stability ||
            (s->stability == weakestState->stability && s->dueMs < weakestState->dueMs)) {
            weakest = o;
            weakestState = s;
        }
    }
    return weakest;
}

// `replay` computes a memory's state from its log and says whether it has one.
int carry(sqlite3* db, const LessonEdit& edit,
          const std::function<bool(const MemoryKey&)>& replay) {
    if (edit.oldId == edit.newId) return 0;
    sql::Statement ins(db, "INSERT OR IGNORE INTO lesson_edit (old_id, new_id, saved_at_ms) "
                           "VALUES (?1, ?2, ?3)");
    ins.bind(1, edit.oldId).bind(2, edit.newId).bind(3, edit.savedAtMs).step();
    if (sqlite3_changes(db) == 0) return 0; // carried before
    const std::int64_t editId = sqlite3_last_insert_rowid(db);
    sql::Statement move(db, "INSERT OR IGNORE INTO element_move (edit_id, element_kind, new_no, "
                            "old_no) VALUES (?1, ?2, ?3, ?4)");
    sql::Statement copy(
        db, "INSERT INTO judgement (lesson_id, element_kind, element_no, lesson_no, cluster_no, "
            "question_form, overlap_percent, level, verdict, judged_at_ms, utc_offset_min, flags, "
            "missed_words, extra_words, replays) "
            "SELECT ?5, element_kind, ?6, lesson_no, cluster_no, question_form, overlap_percent, "
            "level, verdict, judged_at_ms, utc_offset_min, flags, missed_words, extra_words, "
            "replays FROM judgement WHERE "
            "lesson_id = ?1 AND element_kind = ?2 AND element_no = ?3 AND (question_form = 3) = "
            "?4 AND id > COALESCE((SELECT after_id FROM memory_reset WHERE lesson_id = ?1 AND "
            "element_kind = ?2 AND element_no = ?3 AND skill = ?4), 0) ORDER BY id");
    int memories = 0;
    for (const auto& [kind, oldOfNew] : edit.oldOfNew) {
        for (std::size_t n = 0; n < oldOfNew.size(); ++n) {
            const int newNo = static_cast<int>(n);
            for (int o : oldOfNew[n]) {
                move.bind(1, editId).bind(2, int(kind)).bind(3, newNo).bind(4, o).step();
                move.reset();
            }
            for (Skill skill : {Skill::Listening, Skill::Reading}) {
                const auto source = sourceOf(db, edit.oldId, kind, oldOfNew[n], skill);
                if (!source) continue;
                copy.bind(1, edit.oldId).bind(2, int(kind)).bind(3, *source).bind(4, int(skill));
                copy.bind(5, edit.newId).bind(6, newNo).step();
                copy.reset();
                if (sqlite3_changes(db) == 0) continue;
                if (replay(MemoryKey{ElementKey{edit.newId, kind, newNo}, skill})) ++memories;
            }
        }
    }
    return memories;
}

} // namespace

void HistoryStore::carryAcross(const LessonEdit& edit,
                               std::function<void(const CarryReport&)> onDone) {
    Impl* d = d_.get();
    auto report = std::make_shared<CarryReport>();
    d->queueJob(
        [d, edit, report] {
            report->memories = carry(d->writeDb.get(), edit, [d](const MemoryKey& key) {
                std::optional<ReviewState> after;
                d->replay(key, nullptr, &after);
                return after.has_value();
            });
        },
        [report, onDone = std::move(onDone)](const ErrorText& e) {
            CarryReport r = *report;
            r.done = e.empty();
            r.error = e;
            if (onDone) onDone(r);
        });
}

} // namespace svk::history
