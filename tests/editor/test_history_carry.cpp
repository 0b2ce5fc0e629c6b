// The history follows an edited lesson: a few hundred judgements on the
// lesson before an edit, the edit's element map carried across, and every
// memory of the edited lesson compared with the one it came from.
#include "editor/EditCommands.h"
#include "editor/HistoryCarry.h"

#include "LessonFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace svk::editor;
using namespace svk::history;
namespace fs = std::filesystem;

namespace {

// One day in milliseconds. The judging days and the carry's time are all whole days after kStart;
// the carry comes at day 50, after the last of the 40 judging days.
constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kStart = 1768035600000; // 2026-01-10 09:00 UTC

// Gives each process its own directory, named by its pid, for the history database. It is created
// on construction and removed with everything in it on destruction.
struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("svk-carry-" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
};

// Judgements on every element of the small lesson over 40 days: every
// element heard at least once; reading only for some, so that merged
// elements meet a memory never judged.
void judgeOldLesson(HistoryStore& store, const TDorBase& m, const std::string& id) {
    // A fixed seed makes every run record the same judgements, so a failure repeats.
    std::mt19937 rng(7);
    int recorded = 0;
    for (int day = 0; day < 40; ++day) {
        for (int32_t level : kEditLevels) {
            for (int32_t no = 0; no < m.count(level); ++no) {
                // Day 0 judges every element. After that, rng() % 3 skips remainders 1 and 2, so
                // each element is judged on about one day in three.
                if (day > 0 && rng() % 3 != 0) continue;
                Judgement j;
                j.lessonId = id;
                j.elementKind = static_cast<ElementKind>(level);
                j.elementNo = no;
                j.form =
                    (no % 2 == 0 && rng() % 2 == 0) ? QuestionForm::Text : QuestionForm::Overlapped;
                // This override gives every element an Overlapped judgement on day 0. Text comes
                // only for even element numbers and then about half the time, so odd elements
                // never get one.
                if (day == 0) j.form = QuestionForm::Overlapped;
                j.verdict = rng() % 4 == 0 ? Verdict::Not : Verdict::Ok;
                // Judgements fall in the first hour of their day, on whole seconds: 0 to 3599000
                // ms after the day's start.
                j.judgedAtMs = kStart + day * kDayMs + (rng() % 3600) * 1000;
                store.record(j);
                ++recorded;
            }
        }
    }
    store.flush();
    ASSERT_GT(recorded, 250);
}

// Passes when both states are absent. Otherwise the fields must match within EXPECT_DOUBLE_EQ's
// few-ULP tolerance, so the carried memory must keep the old numbers rather than recompute them.
void expectSame(const std::optional<ReviewState>& got, const std::optional<ReviewState>& want,
                const std::string& where) {
    ASSERT_EQ(got.has_value(), want.has_value()) << where;
    if (!got) return;
    EXPECT_DOUBLE_EQ(got->stability, want->stability) << where;
    EXPECT_DOUBLE_EQ(got->difficulty, want->difficulty) << where;
    EXPECT_EQ(got->dueMs, want->dueMs) << where;
    EXPECT_EQ(got->reps, want->reps) << where;
    EXPECT_EQ(got->lapses, want->lapses) << where;
}

} // namespace

TEST(HistoryCarry, EveryMemoryFollowsItsElementAcrossAnEdit) {
    Scratch s;
    OpenResult r = HistoryStore::open((s.dir / "history.sqlite").string(), {});
    ASSERT_TRUE(r.store);
    HistoryStore& store = *r.store;
    const TDorBase m = svk::test::smallModel();
    judgeOldLesson(store, m, "old");

    EditDocument doc(m, 5.0);
    // Each edit numbers its element against the document as the earlier edits left it.
    ASSERT_TRUE(splitWord(doc, 1, 0.7).edit);          // word 1 in two
    ASSERT_TRUE(merge(doc, kTypePhrase, 0).edit);      // phrases 0 and 1 in one
    ASSERT_TRUE(merge(doc, kTypeCollocation, 0).edit); // collocations 0 and 1 in one
    ASSERT_TRUE(splitAt(doc, kTypeSentence, 2).edit);  // sentence 0 split inside its clause
    // For each level, the map lists the old element numbers behind each new element. There is one
    // for an unchanged element or a split half, and several for a merge.
    const ElementMap map = elementMapOf(doc);

    bool reported = false;
    store.carryAcross(lessonEditOf(map, "old", "new", kStart + 50 * kDayMs),
                      [&](const CarryReport& c) {
                          EXPECT_TRUE(c.done);
                          EXPECT_GT(c.memories, 20);
                          reported = true;
                      });
    store.flush();
    EXPECT_TRUE(reported);

    int merged = 0, split = 0;
    for (const auto& [level, oldOfNew] : map.oldOfNew) {
        const auto kind = static_cast<ElementKind>(level);
        for (size_t n = 0; n < oldOfNew.size(); ++n) {
            const std::vector<int32_t>& olds = oldOfNew[n];
            for (Skill skill : {Skill::Listening, Skill::Reading}) {
                const std::string where = std::string(elementKindName(kind)) + " " +
                                          std::to_string(n) + " " + skillName(skill);
                std::optional<ReviewState> want;
                // An element with one source must have exactly that source's state.
                if (olds.size() == 1) {
                    want = store.reviewState({{"old", kind, olds[0]}, skill});
                } else {
                    // A merged element expects the state with the lowest stability among its
                    // sources, or no state if any source was never judged. For example, sources
                    // with stabilities 3.2 and 1.5 give the 1.5 state; if a source has no Reading
                    // state, no Reading state is expected.
                    ++merged;
                    for (int32_t o : olds) {
                        const auto st = store.reviewState({{"old", kind, o}, skill});
                        if (!st) {
                            want.reset();
                            break;
                        }
                        if (!want || st->stability < want->stability) want = st;
                    }
                }
                expectSame(store.reviewState({{"new", kind, int(n)}, skill}), want, where);
            }
            // Two neighbouring new elements with the same sources are the halves of a split. For
            // example, after splitting word 1, new words 1 and 2 both map to old word 1.
            if (n > 0 && oldOfNew[n - 1] == olds) ++split;
        }
    }
    EXPECT_GT(merged, 0);
    EXPECT_GT(split, 0);

    // Carrying the same edit again copies nothing twice.
    const auto before = store.elementHistory({"new", ElementKind::Word, 3}).size();
    store.carryAcross(lessonEditOf(map, "old", "new", kStart + 51 * kDayMs));
    store.flush();
    EXPECT_EQ(store.elementHistory({"new", ElementKind::Word, 3}).size(), before);
    // A non-empty history keeps the repeat check from passing trivially.
    EXPECT_GT(before, 0u);
}
