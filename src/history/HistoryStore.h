// The judgement history: one SQLite file in the per-user data folder, written
// by a thread of its own, and the queries of the review drill and the progress
// view.
//
// Writing: record() only queues the judgement and returns at once; the writer
// thread commits everything queued in one transaction and then posts each
// caller's callback through the "post" function given at open. A judgement is
// "stored" when its callback says so.
//
// Durability: WAL journal with synchronous=FULL. In WAL mode NORMAL only syncs
// at checkpoints, so a power cut can roll back the last commits although the
// program was told they were done; FULL syncs the WAL at every commit, so
// whatever was reported stored survives a crash, a kill or a power cut. The
// sync costs the writer thread (a few ms per batch), never the caller, and a
// burst of judgements shares one commit.
//
// Opening checks the file (PRAGMA quick_check). A damaged file is renamed
// aside with a time stamp (with its -wal and -shm files), never deleted, a new
// empty history is started, and the result says so in Japanese.
//
// Queries run on the calling thread on a connection of their own (WAL lets
// them read while the writer writes); they see what has been committed, so
// call flush() first to include judgements still queued. They throw
// HistoryError when the database cannot be read.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/Fsrs.h"
#include "history/HistoryError.h"
#include "history/Judgement.h"
#include "history/LearnerDay.h"

namespace svk::history {

// Runs a callback on the caller's thread (in the app a queued call into the
// UI event loop). An empty function runs callbacks on the writer thread.
using PostFunction = std::function<void(std::function<void()>)>;

struct StoredReport {
    bool stored = false;
    std::int64_t id = 0; // the judgement's row id when stored
    ErrorText error;     // why not, when not stored
};

struct DeleteReport {
    bool done = false;
    std::int64_t judgementsDeleted = 0;
    ErrorText error;
};

class HistoryStore;

// A saved edit of a lesson: its identity before and after, and for every
// element kind the old numbers each new element holds (one for an element
// kept or split, several for merged ones).
struct LessonEdit {
    std::string oldId, newId;
    std::map<ElementKind, std::vector<std::vector<int>>> oldOfNew;
    std::int64_t savedAtMs = 0;
};

struct CarryReport {
    bool done = false;
    int memories = 0; // review states carried to the new identity
    ErrorText error;
};

struct OpenResult {
    // Opened, but the file cannot be written (read-only): told at start; the
    // judgements are held in memory until it can.
    bool readOnly = false;
    enum class Status {
        Opened,              // the history is open
        RecoveredFromDamage, // the damaged file was kept aside, a new history is open
        Failed               // no history (store is null); the file was left as it was
    };
    Status status = Status::Failed;
    std::unique_ptr<HistoryStore> store;
    ErrorText message;           // set for RecoveredFromDamage and Failed
    std::string damagedCopyPath; // where the damaged database was kept
};

// One memory of an element due for review, as it was last asked.
struct ReviewItem {
    ElementKind kind = ElementKind::Sentence;
    int elementNo = 0;
    Skill skill = Skill::Listening;
    int lessonNo = 0;
    int clusterNo = 0;
    QuestionForm lastForm = QuestionForm::Overlapped;
    double lastOverlapPercent = 0;
    char lastLevel = 'M';
    std::int64_t dueDay = 0;
    double recall = 0; // predicted probability of recall today
    ReviewState state;
};

// Today's review of one lesson file. Due today means due on the learner's
// day of now or before; the same rule counts 「今日の復習」 and the forecast.
struct ReviewQueue {
    std::vector<ReviewItem> items;          // offered today, lowest predicted recall first
    std::size_t dueCount = 0;               // due today, offered or held back
    std::size_t heldBack = 0;               // first reviews beyond today's limit
    std::int64_t today = 0;                 // the learner's day of now
    std::optional<std::int64_t> nextDueDay; // the next day anything is due after today
};

struct DayCount {
    std::string date; // the learner's day "YYYY-MM-DD"
    int ok = 0;
    int notOk = 0;   // Not and the Again verdicts that reached the scheduler
    int repeats = 0; // re-asks and later verdicts of the day, kept but not counted
};

// What computing every review state again from the log changed.
struct RecomputeReport {
    bool done = false;
    int memories = 0; // states after
    int changed = 0, added = 0, removed = 0;
    int flagsChanged = 0;             // judgements whose flags changed
    std::vector<std::string> changes; // one line per memory that changed
    ErrorText error;
};

struct KindShare {
    ElementKind kind = ElementKind::Sentence;
    int ok = 0;
    int total = 0;
    double okShare() const { return total ? double(ok) / total : 0.0; }
};

// The rhythm of one of the learner's takes (see takecompare/Rhythm.h);
// the optional values are NaN when unknown.
struct TakeRhythm {
    ElementKey element;
    std::int64_t recordedAtMs = 0;
    int lengthMs = 0;
    int heardWords = 0;
    double startDelayMs = std::numeric_limits<double>::quiet_NaN();
    double rhythmMs = std::numeric_limits<double>::quiet_NaN();
    double speedRatio = std::numeric_limits<double>::quiet_NaN();
    double lengthCorrelation = std::numeric_limits<double>::quiet_NaN();
};

class HistoryStore {
public:
    // Opens (or creates) the history at `path`, creating missing folders.
    static OpenResult open(const std::string& path, PostFunction post);

    // Commits what is still queued, then closes.
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Queues a judgement; `onStored` is posted once it is committed (or failed).
    void record(const Judgement& j, std::function<void(const StoredReport&)> onStored = {});
    // Queues carrying a lesson's history across a saved edit: the edit is
    // recorded, and each new element gets copies of the judgements of the
    // old element it came from, per memory; one made of several old elements
    // takes the weakest of their memories (a memory never judged is the
    // weakest). Nothing happens for an edit carried before or one that kept
    // the identity.
    void carryAcross(const LessonEdit& edit, std::function<void(const CarryReport&)> onDone = {});
    // Queues deleting every judgement and review state of one lesson file.
    void deleteLesson(const std::string& lessonId,
                      std::function<void(const DeleteReport&)> onDone = {});
    // Queues keeping a take's rhythm (one per take: a second replaces it).
    void recordTakeRhythm(const TakeRhythm& t, std::function<void(const ErrorText&)> onDone = {});
    // An element's takes' rhythms, oldest first.
    std::vector<TakeRhythm> takeRhythms(const ElementKey& key) const;
    // Judgements whose commit failed are not lost: they are kept in memory
    // and tried again every `every`, with the next judgement, and at close
    // (only a failure at close reaches their callbacks). `onChanged` is posted
    // with their number and the failure each time a try fails or the number
    // changes, 0 and no failure once all are stored; set it before the first
    // record().
    void setHeldHandler(std::function<void(int held, const ErrorText& why)> onChanged);
    void setRetryInterval(std::chrono::milliseconds every);
    int heldCount() const;

    // Blocks until everything queued so far is committed (or held) and its callback
    // posted. Not from inside a callback when callbacks run on the writer
    // thread (no post function): it would wait for itself.
    void flush();

    // Today's review of one lesson file at `nowMs`, the learner being
    // `utcOffsetMinutes` from UTC.
    ReviewQueue reviewQueue(const std::string& lessonId, std::int64_t nowMs,
                            int utcOffsetMinutes) const;
    std::optional<ReviewState> reviewState(const MemoryKey& key) const;
    // The element's judgements (both memories), in the order they were logged.
    std::vector<Judgement> elementHistory(const ElementKey& key) const;

    // The review's settings kept in the history (the defaults until set).
    ReviewSettings reviewSettings() const;
    // Queues storing them; a new day start computes every state again.
    void setReviewSettings(const ReviewSettings& s,
                           std::function<void(const ErrorText&)> onDone = {});
    // Queues the learner's reset of one memory: its judgements stay in the
    // log but no longer count; it is new again until judged.
    void resetMemory(const MemoryKey& key, std::function<void(const ErrorText&)> onDone = {});
    // Queues computing every review state again from the log.
    void recompute(std::function<void(const RecomputeReport&)> onDone);
    // The overlap for the element's next overlapped question (OverlapRule.h).
    double proposeOverlap(const ElementKey& key, double defaultPercent, double minPercent,
                          double maxPercent) const;

    // Judgements per learner's day, OK and not, for the last `weeks` weeks up
    // to the day of `nowMs`, every day present (oldest first). Each judgement
    // falls on its day in the offset it was made in; `utcOffsetMinutes` is the
    // learner's offset from UTC now (+540 in Japan), for today. An empty
    // lessonId means every lesson.
    std::vector<DayCount> judgementsPerDay(int weeks, std::int64_t nowMs, int utcOffsetMinutes,
                                           const std::string& lessonId = {}) const;
    // The share of OK per element kind (kinds never judged are left out).
    std::vector<KindShare> okShareByKind(const std::string& lessonId = {}) const;
    // Reviews due on each of the next 14 learner's days; index 0 is today and
    // includes everything overdue (the review queue's dueCount, summed).
    std::array<int, 14> dueForecast(std::int64_t nowMs, int utcOffsetMinutes,
                                    const std::string& lessonId = {}) const;
    // What the history does not keep but a reader of the CSV wants: a
    // lesson's title and an element's English text (UTF-8), where the caller
    // knows them (the lesson loaded); empty otherwise.
    struct CsvLabels {
        std::function<std::string(const std::string& lessonId)> lessonTitle;
        std::function<std::string(const std::string& lessonId, ElementKind kind, int elementNo)>
            elementText;
    };
    // Every judgement (or one lesson's) as CSV (RFC 4180: CRLF, quoted where
    // needed), oldest first, with a header line. Elements are numbered from 1
    // as the screen counts them; the learner's local time stands beside UTC.
    void exportCsv(std::ostream& out, const std::string& lessonId = {},
                   const CsvLabels& labels = {}) const;

    // The same CSV written to `path` (through a temporary file renamed over
    // it, so a failed export leaves no half file), after a UTF-8 byte-order
    // mark so a spreadsheet reads the Japanese right; empty when done.
    ErrorText exportCsvToFile(const std::string& path, const std::string& lessonId = {},
                              const CsvLabels& labels = {}) const;

    const std::string& path() const;
    static int schemaVersion();

private:
    struct Impl;
    explicit HistoryStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

} // namespace svk::history
