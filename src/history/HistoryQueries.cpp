// The history's queries: today's review queue, an element's history, the
// progress figures and the CSV export. They read on a connection of their own.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "history/OverlapRule.h"
#include "history/StoreImpl.h"

namespace svk::history {

namespace fs = std::filesystem;

namespace {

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

} // namespace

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

double HistoryStore::proposeOverlap(const ElementKey& key, double defaultPercent, double minPercent,
                                    double maxPercent) const {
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
    for (std::size_t i = 0; i < days.size(); ++i)
        days[i].date = dateOfDay(first + std::int64_t(i));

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
            << csvField(form >= 0 && form <= 3 ? questionFormName(QuestionForm(form)) : "") << ','
            << shortest(st.real(8)) << ',' << csvField(st.text(9)) << ','
            << csvField(verdict >= 0 && verdict <= 3 ? verdictName(Verdict(verdict)) : "")
            << "\r\n";
    }
}

ErrorText HistoryStore::exportCsvToFile(const std::string& path,
                                        const std::string& lessonId) const {
    const std::string partial = path + ".part";
    try {
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            if (!out)
                return {HistoryFailure::ExportNotCreated,
                        HistoryFailure::None,
                        "cannot create " + partial,
                        {}};
            exportCsv(out, lessonId);
            out.flush();
            if (!out)
                return {HistoryFailure::ExportNotWritten,
                        HistoryFailure::None,
                        "cannot write " + partial,
                        {}};
        }
        std::error_code ec;
        fs::rename(partial, path, ec);
        if (ec) {
            fs::remove(partial, ec);
            return {HistoryFailure::ExportNotWritten,
                    HistoryFailure::None,
                    "rename to " + path + ": " + ec.message(),
                    {}};
        }
    } catch (const HistoryError& e) {
        std::error_code ec;
        fs::remove(partial, ec);
        return e.text();
    }
    return {};
}

} // namespace svk::history
