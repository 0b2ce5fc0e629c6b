// The takes list's data (see TakeListWiring.h).
#include "app/TakeListWiring.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace svk {

// Yields nothing when the lesson id is empty, recordedAtMs is zero or negative, the comparison did
// not succeed, or elementType lies outside Word..Sentence; fields the rhythm does not vouch for
// keep TakeRhythm's defaults.
std::optional<history::TakeRhythm> takeRhythmOf(const std::string& lessonId,
                                                const takes::CompareInput& in,
                                                const takes::TakeComparison& result) {
    if (lessonId.empty() || in.recordedAtMs <= 0 || !result.ok) return std::nullopt;
    if (in.elementType < int(history::ElementKind::Word) ||
        in.elementType > int(history::ElementKind::Sentence))
        return std::nullopt;
    history::TakeRhythm t;
    t.element = {lessonId, history::ElementKind(in.elementType), in.elementNo};
    t.recordedAtMs = in.recordedAtMs;
    // Rounded to the nearest millisecond, with halves going away from zero: 1.2345 s gives
    // lround(1234.5) = 1235 ms.
    t.lengthMs = int(std::lround(result.takeSeconds * 1000));
    t.heardWords = result.heardWords;
    const auto& r = result.rhythm;
    if (r.hasDelay) t.startDelayMs = r.startDelayMs;
    if (r.valid) {
        t.rhythmMs = r.rhythmMs;
        t.speedRatio = r.speedRatio;
    }
    if (r.hasCorrelation) t.lengthCorrelation = r.lengthCorrelation;
    return t;
}

std::vector<TakeListRow> takeListRows(const takes::TakeStore& store,
                                      const history::HistoryStore* history,
                                      const takes::TakeKey& key) {
    // Keyed by recording time, so a history rhythm and a stored take of the same moment share one
    // row, and iteration runs oldest first. For example, rhythms at 1000 and 2000 and stored takes
    // at 2000 and 3000 give rows 1000 (rhythm only), 2000 (rhythm, kept) and 3000 (kept, no
    // rhythm).
    std::map<int64_t, TakeListRow> rows;
    if (history && key.tp >= int(history::ElementKind::Word) &&
        key.tp <= int(history::ElementKind::Sentence)) {
        for (const auto& t :
             history->takeRhythms({key.lessonHash, history::ElementKind(key.tp), key.no})) {
            TakeListRow& row = rows[t.recordedAtMs];
            row.timeMs = t.recordedAtMs;
            row.lengthMs = t.lengthMs;
            row.startDelayMs = t.startDelayMs;
            row.rhythmMs = t.rhythmMs;
        }
    }
    for (const auto& s : store.takesOf(key)) {
        rows[s.timeMs].timeMs = s.timeMs;
        rows[s.timeMs].kept = true;
    }
    std::vector<TakeListRow> out;
    for (auto& [time, row] : rows)
        out.push_back(row);
    return out;
}

} // namespace svk
