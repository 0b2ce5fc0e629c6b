// The history's queries: today's review queue, an element's history, the
// progress figures and the CSV export. They read on a connection of their own.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>
#include <tuple>

#include "history/OverlapRule.h"
#include "history/StoreImpl.h"
#include "model/FileAccess.h"

namespace svk::history {

namespace {

// Formats a millisecond time as an ISO 8601 UTC stamp, using dateOfDay for the date and the rest
// of the day for the clock. For example, a rest of 3723004 ms gives 01:02:03.004.
std::string isoUtc(std::int64_t ms) {
    // floorDiv keeps rest between 0 and kDayMs - 1 even before the epoch, where plain division
    // would leave a negative rest and negative clock fields.
    const std::int64_t day = floorDiv(ms, kDayMs);
    const std::int64_t rest = ms - day * kDayMs;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%sT%02lld:%02lld:%02lld.%03lldZ", dateOfDay(day).c_str(),
                  static_cast<long long>(rest / 3600000), static_cast<long long>(rest / 60000 % 60),
                  static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
    return buf;
}

// The learner's wall-clock time at `ms` with its offset from UTC, ISO 8601.
std::string isoLocal(std::int64_t ms, int offsetMinutes) {
    // The local time is formatted as a UTC stamp of the shifted instant, so the date rolls over
    // correctly when the offset crosses midnight.
    std::string t = isoUtc(ms + std::int64_t(offsetMinutes) * 60000);
    t.pop_back(); // the 'Z'
    // The sign is printed separately from the magnitude. For example, -90 gives "-01:30" and 120
    // gives "+02:00".
    const int a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', a / 60, a % 60);
    return t + buf;
}

// Quotes a field only when it holds a comma, a quote, CR or LF, doubling each quote inside. For
// example, a"b,c becomes "a""b,c", while plain text is returned unchanged.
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

// std::to_chars with no format writes the shortest text that reads back to the same double. For
// example, 12.5 gives "12.5" and 30.0 gives "30".
std::string shortest(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

} // namespace

// Reads nine consecutive columns starting at `first`: stability, difficulty, last review ms, due
// ms, scheduled days, reps, lapses, last day and due day. Every caller must select the state
// columns in exactly this order.
ReviewState readState(const sql::Statement& st, int first) {
    ReviewState s;
    s.stability = st.real(first);
    s.difficulty = st.real(first + 1);
    s.lastReviewMs = st.int64(first + 2);
    s.dueMs = st.int64(first + 3);
    s.scheduledDays = st.integer(first + 4);
    s.reps = st.integer(first + 5);
    s.lapses = st.integer(first + 6);
    s.lastDay = st.int64(first + 7);
    s.dueDay = st.int64(first + 8);
    return s;
}

// Reads the five "as asked" columns starting at `first`: lesson number, cluster number, question
// form, overlap percent and level letter.
void readAsked(const sql::Statement& st, int first, int& lessonNo, int& clusterNo,
               QuestionForm& form, double& overlapPercent, char& level) {
    lessonNo = st.integer(first);
    clusterNo = st.integer(first + 1);
    form = QuestionForm(st.integer(first + 2));
    overlapPercent = st.real(first + 3);
    const std::string letter = st.text(first + 4);
    // An empty level text becomes 'M', and only the first character of a longer text is kept.
    level = letter.empty() ? 'M' : letter[0];
}

// Collects the lesson's memories due today or earlier and orders them by lowest recall first. It
// then drops the memories whose state has reps 1 once the daily new limit is used up. Those
// memories are counted in heldBack rather than listed.
ReviewQueue HistoryStore::reviewQueue(const std::string& lessonId, std::int64_t nowMs,
                                      int utcOffsetMinutes) const {
    // reviewSettings takes readMutex itself, so the settings are read before this method locks it.
    const ReviewSettings settings = reviewSettings();
    std::lock_guard lock(d_->readMutex);
    sqlite3* db = d_->readDb.get();
    ReviewQueue q;
    q.today = learnerDay(nowMs, utcOffsetMinutes, settings.dayStartMinutes);
    std::vector<ReviewItem> due;
    int newDoneToday = 0;
    sql::exec(db, "BEGIN"); // one snapshot for every statement
    try {
        sql::Statement st(db, (std::string("SELECT element_kind, element_no, skill, lesson_no, "
                                           "cluster_no, last_form, last_overlap_percent, "
                                           "last_level, ") +
                               kStateColumns +
                               " FROM review_state WHERE lesson_id = ?1 AND due_day <= ?2")
                                  .c_str());
        // due_day <= today selects overdue memories as well as those due today.
        st.bind(1, lessonId).bind(2, q.today);
        while (st.step()) {
            ReviewItem it;
            it.kind = ElementKind(st.integer(0));
            it.elementNo = st.integer(1);
            it.skill = Skill(st.integer(2));
            readAsked(st, 3, it.lessonNo, it.clusterNo, it.lastForm, it.lastOverlapPercent,
                      it.lastLevel);
            it.state = readState(st, 8);
            it.dueDay = it.state.dueDay;
            // Recall is computed for today's learner day rather than the current instant, so every
            // item in one queue is compared on the same day.
            it.recall = d_->scheduler.retrievabilityOnDay(it.state, q.today);
            due.push_back(std::move(it));
        }
        // First reviews already made today, in any lesson: they count against
        // the day's limit.
        sql::Statement done(db, "SELECT COUNT(*) FROM review_state WHERE reps = 2 AND "
                                "last_day = ?1");
        done.bind(1, q.today);
        // COUNT(*) always yields one row. The step check only guards against a statement that
        // yields none.
        if (done.step()) newDoneToday = done.integer(0);
        sql::Statement nx(db, "SELECT MIN(due_day) FROM review_state WHERE lesson_id = ?1 AND "
                              "due_day > ?2");
        nx.bind(1, lessonId).bind(2, q.today);
        // MIN over no rows gives NULL, and in that case nextDueDay keeps its default.
        if (nx.step() && !nx.isNull(0)) q.nextDueDay = nx.int64(0);
    } catch (...) {
        // ROLLBACK goes through sqlite3_exec with its result ignored, so a failing rollback cannot
        // replace the exception being rethrown.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    sql::exec(db, "COMMIT");
    // The kind, element number and skill follow recall and due day in the key, so items with equal
    // recall still come out in a fixed order on every call.
    std::sort(due.begin(), due.end(), [](const ReviewItem& a, const ReviewItem& b) {
        return std::tie(a.recall, a.dueDay, a.kind, a.elementNo, a.skill) <
               std::tie(b.recall, b.dueDay, b.kind, b.elementNo, b.skill);
    });
    // dueCount includes the items later held back, so it can exceed items.size().
    q.dueCount = due.size();
    // Clamped at 0 so a lowered limit never goes negative. For example, with a limit of 20 and 5
    // first reviews already made today, 15 items with reps 1 pass, and the 16th and later are held
    // back. Items with other reps values always pass.
    int newLeft = std::max(0, settings.dailyNewLimit - newDoneToday);
    for (ReviewItem& it : due) {
        if (it.state.reps == 1) {
            if (newLeft == 0) {
                ++q.heldBack;
                continue;
            }
            --newLeft;
        }
        q.items.push_back(std::move(it));
    }
    return q;
}

// Returns nullopt when the memory has no stored state, for example before its first judgement or
// after its state row was deleted.
std::optional<ReviewState> HistoryStore::reviewState(const MemoryKey& key) const {
    std::lock_guard lock(d_->readMutex);
    sql::Statement st(d_->readDb.get(),
                      (std::string("SELECT ") + kStateColumns +
                       " FROM review_state WHERE lesson_id = ?1 AND element_kind = ?2 AND "
                       "element_no = ?3 AND skill = ?4")
                          .c_str());
    st.bind(1, key.element.lessonId)
        .bind(2, int(key.element.kind))
        .bind(3, key.element.elementNo)
        .bind(4, int(key.skill));
    if (!st.step()) return std::nullopt;
    return readState(st, 0);
}

// Starts from ReviewSettings' defaults and overrides only the two names it knows; any other row
// name is ignored. Values are clamped to their ranges. For example, a day_start_minutes of 2000
// becomes 1439.
ReviewSettings readReviewSettings(sqlite3* db) {
    ReviewSettings s;
    sql::Statement st(db, "SELECT name, value FROM review_setting");
    while (st.step()) {
        const std::string name = st.text(0);
        if (name == "day_start_minutes")
            s.dayStartMinutes = std::clamp(st.integer(1), 0, 24 * 60 - 1);
        else if (name == "daily_new_limit")
            s.dailyNewLimit = std::clamp(st.integer(1), 0, 9999);
    }
    return s;
}

ReviewSettings HistoryStore::reviewSettings() const {
    std::lock_guard lock(d_->readMutex);
    return readReviewSettings(d_->readDb.get());
}

// Returns the element's judgements in logging order (by id), across both skills, with the key
// fields filled in from `key` rather than read back from the row.
std::vector<Judgement> HistoryStore::elementHistory(const ElementKey& key) const {
    std::lock_guard lock(d_->readMutex);
    sql::Statement st(d_->readDb.get(),
                      "SELECT lesson_no, cluster_no, question_form, overlap_percent, level, "
                      "verdict, judged_at_ms, utc_offset_min, flags, missed_words, extra_words, "
                      "replays FROM judgement WHERE "
                      "lesson_id = ?1 AND element_kind = ?2 AND element_no = ?3 ORDER BY id");
    st.bind(1, key.lessonId).bind(2, int(key.kind)).bind(3, key.elementNo);
    std::vector<Judgement> out;
    while (st.step()) {
        Judgement j;
        j.lessonId = key.lessonId;
        j.elementKind = key.kind;
        j.elementNo = key.elementNo;
        readAsked(st, 0, j.lessonNo, j.clusterNo, j.form, j.overlapPercent, j.level);
        j.verdict = Verdict(st.integer(5));
        j.judgedAtMs = st.int64(6);
        j.utcOffsetMinutes = st.integer(7);
        j.flags = st.integer(8);
        // Dictation counts are present only when missed_words is not NULL; the other two counts
        // are then read alongside it.
        if (!st.isNull(9))
            j.dictation = DictationCounts{st.integer(9), st.integer(10), st.integer(11)};
        out.push_back(std::move(j));
    }
    return out;
}

// Only judgements asked in the Overlapped form feed the proposal; all other forms of the same
// element are ignored.
double HistoryStore::proposeOverlap(const ElementKey& key, double defaultPercent, double minPercent,
                                    double maxPercent) const {
    std::vector<OverlapSample> samples;
    for (const Judgement& j : elementHistory(key))
        if (j.form == QuestionForm::Overlapped) samples.push_back({j.overlapPercent, j.verdict});
    return proposeNextOverlap(samples, defaultPercent, minPercent, maxPercent);
}

// Returns one DayCount per learner day, oldest first, ending with today. Each judgement is placed
// on its learner day in its own stored UTC offset.
std::vector<DayCount> HistoryStore::judgementsPerDay(int weeks, std::int64_t nowMs,
                                                     int utcOffsetMinutes,
                                                     const std::string& lessonId) const {
    // Limits the span to between 1 and 520 weeks, so the vector holds from 7 to 3640 days.
    weeks = std::clamp(weeks, 1, 520);
    const int dayStart = reviewSettings().dayStartMinutes;
    const std::int64_t today = learnerDay(nowMs, utcOffsetMinutes, dayStart);
    // For example, with weeks 2 and today as day D, first is D - 13, and the 14 entries cover D -
    // 13 through D.
    const std::int64_t first = today - std::int64_t(weeks) * 7 + 1;
    std::vector<DayCount> days(std::size_t(weeks) * 7);
    for (std::size_t i = 0; i < days.size(); ++i)
        days[i].date = dateOfDay(first + std::int64_t(i));

    std::lock_guard lock(d_->readMutex);
    // Each judgement on its day in its own offset; offsets lie within a day
    // of UTC, so the time range is widened by two days and the day decided
    // here.
    std::string q = "SELECT judged_at_ms, utc_offset_min, verdict, flags FROM judgement WHERE "
                    "judged_at_ms >= ?1 AND judged_at_ms < ?2";
    if (!lessonId.empty()) q += " AND lesson_id = ?3";
    sql::Statement st(d_->readDb.get(), q.c_str());
    // The bounds treat day numbers as multiples of kDayMs. They are widened by two days before and
    // three after, so no judgement whose learner day falls in the range is left out of the query.
    st.bind(1, (first - 2) * kDayMs).bind(2, (today + 3) * kDayMs);
    if (!lessonId.empty()) st.bind(3, lessonId);
    while (st.step()) {
        // Rows that the widened query lets in but whose learner day falls outside the range are
        // skipped here.
        const std::int64_t idx = learnerDay(st.int64(0), st.integer(1), dayStart) - first;
        if (idx < 0 || idx >= std::int64_t(days.size())) continue;
        DayCount& d = days[std::size_t(idx)];
        // The repeat flag is checked first, so a repeated judgement counts only as a repeat,
        // whatever its verdict.
        if (st.integer(3) & kFlagRepeat)
            ++d.repeats;
        else if (st.integer(2) == int(Verdict::Ok))
            ++d.ok;
        else
            ++d.notOk;
    }
    return days;
}

// Returns one entry per element kind that has judgements, in kind order. ok counts the rows whose
// verdict column equals 1, and total counts all rows.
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

// Counts stored states by due day for the next 14 learner days. Index 0 is today and index 13 is
// today + 13.
std::array<int, 14> HistoryStore::dueForecast(std::int64_t nowMs, int utcOffsetMinutes,
                                              const std::string& lessonId) const {
    const std::int64_t today =
        learnerDay(nowMs, utcOffsetMinutes, reviewSettings().dayStartMinutes);
    std::array<int, 14> out{};
    std::lock_guard lock(d_->readMutex);
    std::string q = "SELECT due_day, COUNT(*) FROM review_state WHERE due_day < ?1";
    if (!lessonId.empty()) q += " AND lesson_id = ?2";
    q += " GROUP BY due_day";
    sql::Statement st(d_->readDb.get(), q.c_str());
    st.bind(1, today + 14);
    if (!lessonId.empty()) st.bind(2, lessonId);
    while (st.step())
        out[std::size_t(std::clamp<std::int64_t>(st.int64(0) - today, 0, 13))] += st.integer(1);
    return out;
}

void HistoryStore::exportCsv(std::ostream& out, const std::string& lessonId,
                             const CsvLabels& labels) const {
    std::lock_guard lock(d_->readMutex);
    std::string q = "SELECT id, judged_at_ms, lesson_id, cluster_no, lesson_no, element_kind, "
                    "element_no, question_form, overlap_percent, level, verdict, utc_offset_min, "
                    "flags, missed_words, extra_words, replays FROM judgement";
    if (!lessonId.empty()) q += " WHERE lesson_id = ?1";
    q += " ORDER BY id"; // the order they were logged in, whatever the clock said
    sql::Statement st(d_->readDb.get(), q.c_str());
    if (!lessonId.empty()) st.bind(1, lessonId);
    // Every line, the header included, ends with CRLF, and each field goes through csvField when
    // it may hold text.
    out << "id,judged_at_utc,judged_at_local,lesson_title,lesson_id,cluster,lesson,element_kind,"
           "element_type,element_no,element_text,question_form,overlap_percent,level,verdict,"
           "utc_offset_minutes,flags,missed_words,extra_words,replays\r\n";
    while (st.step()) {
        const std::string lesson = st.text(2);
        const int kind = st.integer(5);
        const int no = st.integer(6);
        const int form = st.integer(7);
        const int verdict = st.integer(10);
        const int offset = st.integer(11);
        // Unknown kinds, forms or verdicts are written as empty name fields, while their raw
        // numbers are still written.
        const bool validKind = isValidElementKind(kind);
        // Empty where the judgement is no dictation.
        const auto count = [&st](int col) {
            return st.isNull(col) ? std::string() : std::to_string(st.int64(col));
        };
        // The element number is written as no + 1, so the CSV counts elements from 1 while the
        // database counts from 0.
        out << st.int64(0) << ',' << isoUtc(st.int64(1)) << ',' << isoLocal(st.int64(1), offset)
            << ',' << csvField(labels.lessonTitle ? labels.lessonTitle(lesson) : "") << ','
            << csvField(lesson) << ',' << st.integer(3) << ',' << st.integer(4) << ','
            << csvField(validKind ? elementKindName(ElementKind(kind)) : "") << ',' << kind << ','
            << no + 1 << ','
            << csvField(validKind && labels.elementText
                            ? labels.elementText(lesson, ElementKind(kind), no)
                            : "")
            << ',' << csvField(form >= 0 && form <= 4 ? questionFormName(QuestionForm(form)) : "")
            << ',' << shortest(st.real(8)) << ',' << csvField(st.text(9)) << ','
            << csvField(verdict >= 0 && verdict <= 3 ? verdictName(Verdict(verdict)) : "") << ','
            << offset << ',' << st.integer(12) << ',' << count(13) << ',' << count(14) << ','
            << count(15) << "\r\n";
    }
}

// Builds the whole CSV in memory, then hands the bytes to replaceFileAtomically. It returns an
// empty ErrorText on success, and otherwise the failure as text instead of throwing.
ErrorText HistoryStore::exportCsvToFile(const std::string& path, const std::string& lessonId,
                                        const CsvLabels& labels) const {
    try {
        std::ostringstream csv;
        // Starts the file with the UTF-8 byte order mark, so readers can tell the file's encoding.
        csv << "\xEF\xBB\xBF";
        exportCsv(csv, lessonId, labels);
        const std::string bytes = std::move(csv).str();
        // The writer returns an empty string when every byte was written, or the errno message
        // otherwise.
        replaceFileAtomically(path, [&](int fd) -> std::string {
            return writeAll(fd, bytes.data(), bytes.size()) ? std::string() : std::strerror(errno);
        });
    } catch (const FileWriteError& e) {
        // A failure at the Create stage maps to ExportNotCreated, and a failure at any later stage
        // maps to ExportNotWritten. e.what() is kept as the detail.
        const bool created = e.stage() != FileWriteError::Stage::Create;
        return {created ? HistoryFailure::ExportNotWritten : HistoryFailure::ExportNotCreated,
                HistoryFailure::None, e.what(), {}};
    } catch (const HistoryError& e) {
        // A database failure raised while querying passes its own ErrorText through unchanged.
        return e.text();
    }
    return {};
}

} // namespace svk::history
