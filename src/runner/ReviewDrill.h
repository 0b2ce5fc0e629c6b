// The review drill ("復習") and the path from the drill's judgements to the
// judgement history.
//
// The review reuses the drill as it is: the memories due today become a
// cluster of lessons built in memory (one lesson per memory, asked in the form
// it was last judged in: a heard memory by a sound, a read one by its text,
// with the overlap the history proposes), put in place of the
// open cluster while the review runs. Each review lesson opens a section of
// its own with the guide of the element's section, so the drill's position
// label counts the review through ("2 / 5"). Leaving the review gives the
// learner's cluster and place back exactly; the review lessons are never the
// learner's place.
//
// Pure C++: no Qt.
#pragma once

#include "history/HistoryStore.h"
#include "model/LessonModel.h"
#include "runner/JudgementSink.h"
#include "runner/LessonRunner.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace svk {

// The overlap limits a review may propose.
struct OverlapLimits {
    double min = 20.0;
    double max = 80.0;
};

// The review lessons of `queue` over the loaded lesson `m`, in the queue's
// order; elements the lesson file does not hold are left out. `origins`
// receives, for each review lesson, the queue item it asks.
std::vector<TLesson> buildReviewLessons(const TDorBase& m,
                                        const std::vector<history::ReviewItem>& queue,
                                        const history::HistoryStore& store,
                                        const std::string& lessonId, OverlapLimits limits,
                                        std::vector<history::ReviewItem>* origins = nullptr);

class ReviewDrill {
public:
    ReviewDrill(TDorBase& model, LessonRunner& runner) : m_(model), runner_(runner) {}

    bool active() const { return active_; }
    // Puts `lessons` (not empty) in place of the open cluster's lessons, the
    // drill at their start (kStepAtStart, lesson 0), keeping the learner's
    // place and step.
    void enter(std::vector<TLesson> lessons, std::vector<history::ReviewItem> origins);
    // Gives the learner's lessons and place back; when the model no longer
    // holds the review (a cluster was picked or a lesson loaded since), only
    // forgets the review. False when nothing was active.
    bool leave();
    // Forgets the review without touching the model (a new lesson was loaded).
    void drop();
    // Whether the model still holds the review lessons.
    bool inPlace() const;

    // A judgement was made at review lesson `index`.
    void judgedAt(int32_t index);
    int total() const { return int(lessons_.size()); }
    int left() const { return total() - int(judged_.size()); }
    // The element the review lesson `index` asks (its own lesson and cluster).
    const history::ReviewItem* origin(int32_t index) const;

private:
    struct Place {
        TALesson Lsn;
        TALessonGroup LsnGrp, LsnElm;
        TLesson LsnCur;
        int32_t LsnCt = 0, LsnNw = 0, LsnElmCt = 0, LsnGrpCt = 0, LsnGrpNw = 0;
        DrillStep step = DrillStep::NoLesson;
    };
    TDorBase& m_;
    LessonRunner& runner_;
    bool active_ = false;
    Place saved_;
    std::vector<TLesson> lessons_;
    std::vector<history::ReviewItem> origins_;
    std::set<int32_t> judged_;
};

// Forwards the drill's judgements to the history, stamped with the lesson
// file's content hash and the time. The hash of a freshly loaded file comes
// later (it is computed off the user-interface thread): judgements made
// meanwhile wait and are stored once it is known. Judgements in the review
// drill are stored for the element's own lesson and cluster.
class DrillHistory : public JudgementSink {
public:
    using Clock = std::function<std::int64_t()>;
    DrillHistory(ReviewDrill& review, Clock clock = history::currentTimeMs)
        : review_(review), clock_(std::move(clock)) {}

    // The learner's offset from UTC at a time, stored with each judgement so
    // that it stays on the day it was made after a move or a DST change.
    std::function<int(std::int64_t)> offsetAt = history::localUtcOffsetMinutes;

    // The store (null while it is being opened or when it failed).
    void setStore(history::HistoryStore* store);
    // A lesson file was loaded: the judgements from now on belong to load
    // `generation`, whose hash is not known yet.
    void lessonLoaded(int generation);
    // The hash of load `generation` is known (empty: the file could not be
    // read; its judgements are dropped).
    void lessonHashed(int generation, const std::string& lessonId);
    // The hash of the lesson now open, empty while unknown.
    const std::string& lessonId() const { return lessonId_; }

    void judged(const DrillJudgement& j) override;
    void backAtTop() override {
        if (onBackAtTop) onBackAtTop();
    }

    // Called after each judgement and at each return to the drill's start.
    std::function<void()> onJudged, onBackAtTop;
    // A judgement was stored / could not be stored.
    std::function<void()> onStored;
    std::function<void(const history::StoredReport&)> onStoreFailed;

    // What the store would get for `j` in the lesson `lessonId` at `atMs`.
    history::Judgement toHistory(const DrillJudgement& j, const std::string& lessonId,
                                 std::int64_t atMs) const;

private:
    struct Waiting {
        int generation;
        history::Judgement judgement;
    };
    void store(const history::Judgement& j);
    void release();

    ReviewDrill& review_;
    Clock clock_;
    history::HistoryStore* store_ = nullptr;
    int generation_ = 0;
    std::string lessonId_;
    std::vector<Waiting> waiting_;             // hash or store not there yet
    std::vector<std::pair<int, std::string>> hashes_; // known hashes by load
};

} // namespace svk
