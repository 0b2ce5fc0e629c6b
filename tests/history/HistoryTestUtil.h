// Small helpers shared by the history tests: a scratch folder and judgement
// builders.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "history/HistoryStore.h"

namespace svk::history::testing {

// Durations in milliseconds, the unit of judgedAtMs: 24 × 3600 × 1000 for a day and 3600 × 1000
// for an hour.
constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t kHour = 3600000;
// 2026-01-10 09:00:00 UTC
constexpr std::int64_t kT0 = 1768035600000;

// Makes a fresh, uniquely named folder under the system temporary directory when built, and
// deletes it with all it holds when destroyed, so each test writes its history files into a folder
// of its own.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "svk-history-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, which is why the template is a writable
        // std::string passed through data().
        path_ = ::mkdtemp(tmpl.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Fills in every field a stored judgement needs. lessonNo is derived from no (element 9 gives
// lesson 2), and cluster and level are fixed.
inline Judgement judgement(const std::string& lesson, ElementKind kind, int no, Verdict v,
                           std::int64_t at, QuestionForm form = QuestionForm::Overlapped,
                           double overlap = 40, int utcOffsetMinutes = 0) {
    Judgement j;
    j.lessonId = lesson;
    j.elementKind = kind;
    j.elementNo = no;
    j.lessonNo = no % 7;
    j.clusterNo = 1;
    j.form = form;
    j.overlapPercent = overlap;
    j.level = 'M';
    j.verdict = v;
    j.judgedAtMs = at;
    j.utcOffsetMinutes = utcOffsetMinutes;
    return j;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file byte for byte in binary mode, so tests can compare contents exactly.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace svk::history::testing
