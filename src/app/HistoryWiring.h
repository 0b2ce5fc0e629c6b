// The judgement history in the player: opens the history file off the
// user-interface thread (and says once, in Japanese, when a damaged file was
// kept aside), hashes each loaded lesson file off that thread, forwards the
// drill's judgements to the history, runs the review drill "復習" and opens the
// progress view "学習の記録". It adds the menu "学習(&S)" to the main window
// and, while a review runs, a count of it beside the menu bar.
#pragma once

#include "history/HistoryStore.h"
#include "runner/LessonRunner.h"
#include "runner/ReviewDrill.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QAction;
class QLabel;
class QMainWindow;

namespace svk {

class ProgressWindow;

class HistoryWiring : public QObject {
public:
    // `folder` is the per-user data folder (ending in '/'); the history is
    // the file kHistoryFileName there. `settings` gives the overlap limits.
    HistoryWiring(QMainWindow& window, TDorBase& model, LessonRunner& runner,
                  const LessonSettings& settings, const QString& folder);
    ~HistoryWiring() override;

    static constexpr const char* kHistoryFileName = "saruvok-history.sqlite3";

    // Opens the history file on a thread of its own. The player calls it once
    // the first sound is asked for: opening checks the whole file, which has
    // no business competing with the start for the processor. Judgements made
    // meanwhile are held and stored once it is open. Calls after the first do
    // nothing.
    void open();
    // A lesson file was loaded (the model holds it now): the review ends and
    // the file is hashed.
    void lessonLoaded(const QString& path);
    // Starts the review of the open lesson, or says why there is none.
    void startReview();
    // Ends a running review and puts the learner back at their lesson.
    void leaveReview();
    void showProgress();
    // What the review has due next for the open lesson, as a line of the
    // end-of-cluster summary; empty when the history cannot tell.
    QString dueNextText();

    // The open lesson's content hash is known (sink().lessonId()).
    std::function<void()> lessonHashed;
    // Messages for the learner (a box; tests record them instead).
    std::function<void(const QString&)> tell;
    // The time now (ms since the epoch) and the learner's offset from UTC at a
    // time; tests fix them.
    std::function<std::int64_t()> now = [] { return history::currentTimeMs(); };
    std::function<int(std::int64_t)> utcOffsetAt = history::localUtcOffsetMinutes;

    // For the tests and the wiring.
    history::HistoryStore* store() const { return store_.get(); }
    const ReviewDrill& review() const { return review_; }
    DrillHistory& sink() { return sink_; }
    QLabel* reviewLabel() const { return label_; }
    // The mark of judgements kept in memory until the history can store them.
    QLabel* heldLabel() const { return heldLabel_; }
    // How often held judgements are tried again; tests shorten it.
    std::chrono::milliseconds retryEvery{10000};
    // Blocks until the history is open (opening it if nobody asked yet) and
    // the last load hashed, and runs what they posted.
    void waitUntilReady();

private:
    void opened(history::OpenResult result);
    void finishReview();
    void showCount();
    void showHeld(int held, const history::ErrorText& why);
    QString lessonTitle() const;

    QMainWindow& w_;
    TDorBase& m_;
    LessonRunner& runner_;
    const LessonSettings& settings_;
    ReviewDrill review_;
    DrillHistory sink_;
    std::unique_ptr<history::HistoryStore> store_;
    std::string path_;
    bool opening_ = true;
    bool openAsked_ = false;
    int generation_ = 0;
    bool hashing_ = false;
    int heldBack_ = 0; // first reviews the daily limit kept out of the running review
    QLabel* label_ = nullptr;
    QLabel* heldLabel_ = nullptr;
    QAction* leaveAction_ = nullptr;
    QPointer<ProgressWindow> progress_;
    std::jthread opener_, hasher_;
};

// The Japanese notice for a history that was damaged or could not be opened
// (empty when it opened cleanly).
QString historyOpenNotice(const history::OpenResult& r);

} // namespace svk
