/*
 * Connects the drill to the judgement history. The constructor routes the runner's judgements into
 * sink_, adds the 学習 menu and places two labels in the menu bar's corner. open() and
 * lessonLoaded() do the slow work, opening the file and hashing the lesson, on jthreads, then post
 * the result back to this object's thread with queued invokeMethod; opened() hands the store to
 * sink_. A generation counter makes sure only the newest load's hash updates hashing_, the
 * progress window and lessonHashed. The review runs as lessons built from the store's review queue
 * and ends through leaveReview, which returns the learner to the lesson they were on.
 */
#include "app/HistoryWiring.h"

#include "history/ContentHash.h"
#include "mainwindow/HistoryErrorText.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProgressWindow.h"
#include "model/Cp932.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDate>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

namespace svk {

namespace {

// "3月13日" of a learner's day number.
QString dayText(std::int64_t day) {
    // dateOfDay gives an ISO date. If that string fails to parse, the QDate is invalid and the
    // text comes out empty.
    const QDate d = QDate::fromString(QString::fromStdString(history::dateOfDay(day)), Qt::ISODate);
    return d.toString(QStringLiteral("M月d日"));
}

} // namespace

QString historyOpenNotice(const history::OpenResult& r) {
    using S = history::OpenResult::Status;
    // A store that opened writable gets no notice; a read-only open or any other status gets the
    // failure text.
    if (r.status == S::Opened && !r.readOnly) return {};
    QString text = historyFailureText(r.message.failure, r.message.path);
    if (r.status == S::Failed)
        text += QStringLiteral("\n今回の判定は記録されず、復習と学習の記録は使えません。");
    // The copy's path is added only when the failure text does not already contain it, so it is
    // never printed twice.
    if (!r.damagedCopyPath.empty() && !text.contains(QString::fromStdString(r.damagedCopyPath)))
        text += QStringLiteral("\n壊れたファイルの保存先: ") +
                QString::fromStdString(r.damagedCopyPath);
    if (!r.message.detail.empty())
        text += QStringLiteral("\n\n") + QString::fromStdString(r.message.detail);
    return text;
}

// sink_ is built from review_, which is declared before it and so is constructed first.
HistoryWiring::HistoryWiring(QMainWindow& window, TDorBase& model, LessonRunner& runner,
                             const LessonSettings& settings, const QString& folder)
    : w_(window), m_(model), runner_(runner), settings_(settings), review_(model, runner),
      sink_(review_) {
    // Going through utcOffsetAt means a test that replaces utcOffsetAt also changes the sink's
    // offsets.
    sink_.offsetAt = [this](std::int64_t ms) { return utcOffsetAt(ms); };
    // The box is non-modal and deletes itself on close, so tell returns at once, even when called
    // from inside a drill press.
    tell = [this](const QString& m) {
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Saruvok"), m,
                                    QMessageBox::Ok, &w_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    };
    // From here on, judgements reach sink_, even before a store exists; sink_ gets its store only
    // in opened().
    runner_.setJudgementSink(&sink_);
    sink_.onJudged = [this] { showCount(); };
    sink_.onBackAtTop = [this] {
        // The drill is still inside its press: the review ends afterwards.
        if (review_.active()) QTimer::singleShot(0, this, [this] { finishReview(); });
    };
    sink_.onStored = [this] {
        if (progress_ && progress_->isVisible()) progress_->refresh();
    };
    sink_.onStoreFailed = [this](const history::StoredReport& r) {
        tell(historyErrorText(r.error));
    };

    // The menu, before Help.
    auto* menu = new QMenu(QStringLiteral("学習(&S)"), &w_);
    menu->setObjectName(QStringLiteral("mnStudy"));
    QAction* reviewAction = menu->addAction(QStringLiteral("復習(&R)"));
    reviewAction->setObjectName(QStringLiteral("mnReview"));
    leaveAction_ = menu->addAction(QStringLiteral("復習をやめる(&Q)"));
    leaveAction_->setObjectName(QStringLiteral("mnLeaveReview"));
    leaveAction_->setEnabled(false);
    menu->addSeparator();
    QAction* progressAction = menu->addAction(QStringLiteral("学習の記録(&P)..."));
    progressAction->setObjectName(QStringLiteral("mnProgress"));
    QMenuBar* bar = w_.menuBar();
    // The Help menu is found by its object name; if it is missing, 学習 is added last.
    QMenu* help = bar->findChild<QMenu*>(QStringLiteral("mnHelpMenu"));
    if (help)
        bar->insertMenu(help->menuAction(), menu);
    else
        bar->addMenu(menu);
    connect(reviewAction, &QAction::triggered, this, [this] { startReview(); });
    connect(leaveAction_, &QAction::triggered, this, [this] { leaveReview(); });
    connect(progressAction, &QAction::triggered, this, [this] { showProgress(); });

    label_ = new QLabel(bar);
    label_->setObjectName(QStringLiteral("lbReview"));
    label_->setContentsMargins(0, 0, 8, 0);
    // Judgements not stored yet: one mark that stays until they are, never a
    // box per press.
    heldLabel_ = new QLabel(bar);
    heldLabel_->setObjectName(QStringLiteral("lbHeldJudgements"));
    heldLabel_->setStyleSheet(
        QStringLiteral("QLabel { color: black; background: #ffd54f; padding: 1px 8px; }"));
    // The window's corner row keeps its own marks; the history's go beside them.
    QWidget* corner = bar->cornerWidget(Qt::TopRightCorner);
    // If the corner already holds a box layout, the two labels go in at positions 0 and 1, ahead
    // of the window's own marks. Otherwise a box of their own becomes the corner widget.
    if (auto* row = corner ? qobject_cast<QBoxLayout*>(corner->layout()) : nullptr) {
        row->insertWidget(0, label_);
        row->insertWidget(1, heldLabel_);
    } else {
        auto* box = new QWidget(bar);
        auto* own = new QHBoxLayout(box);
        own->setContentsMargins(0, 0, 0, 0);
        own->addWidget(label_);
        own->addWidget(heldLabel_);
        bar->setCornerWidget(box, Qt::TopRightCorner);
    }
    label_->hide();
    heldLabel_->hide();

    // folder must end in '/' for this path to be right.
    path_ = (folder + QString::fromLatin1(kHistoryFileName)).toStdString();
}

void HistoryWiring::open() {
    // opening_ stays true until opened() runs, even after this flag is set.
    if (openAsked_) return;
    openAsked_ = true;
    // Opening checks the whole file: off this thread.
    opener_ = std::jthread([this, path = path_] {
        // The store's callbacks are passed on to this object's thread as queued calls.
        history::OpenResult r = history::HistoryStore::open(path, [this](std::function<void()> f) {
            QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
        });
        // The result reaches opened() through a shared pointer held by the posted call.
        auto shared = std::make_shared<history::OpenResult>(std::move(r));
        QMetaObject::invokeMethod(
            this, [this, shared] { opened(std::move(*shared)); }, Qt::QueuedConnection);
    });
}

HistoryWiring::~HistoryWiring() {
    // Both threads are joined before the progress window and the store go. The store is reset
    // last.
    if (opener_.joinable()) opener_.join();
    if (hasher_.joinable()) hasher_.join();
    delete progress_.data();
    store_.reset(); // commits what is still queued
}

void HistoryWiring::opened(history::OpenResult result) {
    // From now on, startReview and showProgress report a missing store as a failure, not as "still
    // opening".
    opening_ = false;
    const QString notice = historyOpenNotice(result);
    store_ = std::move(result.store);
    if (store_) {
        // retryEvery is read here, so a new value must be set before the open result arrives.
        store_->setRetryInterval(retryEvery);
        store_->setHeldHandler(
            [this](int held, const history::ErrorText& why) { showHeld(held, why); });
    }
    sink_.setStore(store_.get());
    if (!notice.isEmpty()) tell(notice);
    if (progress_) progress_->setHistory(store_.get(), sink_.lessonId(), lessonTitle());
}

// Joining lets the threads finish. The first processEvents runs the queued opened() and hash
// results; flush may then post more work, which the second processEvents runs.
void HistoryWiring::waitUntilReady() {
    open();
    if (opener_.joinable()) opener_.join();
    if (hasher_.joinable()) hasher_.join();
    QApplication::processEvents();
    if (store_) store_->flush();
    QApplication::processEvents();
}

void HistoryWiring::lessonLoaded(const QString& path) {
    review_.drop(); // the model holds the new lesson's clusters
    leaveAction_->setEnabled(false);
    label_->hide();
    refreshMenuCorner(w_.menuBar());
    // Generations keep results in order. For example: load A (generation 1), then B (generation 2)
    // before A's hash arrives; A's result still reaches sink_ with generation 1, but hashing_
    // stays true and neither the progress window nor lessonHashed sees it.
    const int generation = ++generation_;
    sink_.lessonLoaded(generation);
    hashing_ = true;
    // A new hashing thread starts only after the previous one has finished.
    if (hasher_.joinable()) hasher_.join();
    hasher_ = std::jthread([this, generation, file = path.toStdString()] {
        history::ContentHashResult h = history::contentHashOfFile(file);
        auto shared = std::make_shared<history::ContentHashResult>(std::move(h));
        QMetaObject::invokeMethod(
            this,
            [this, generation, shared] {
                if (generation == generation_) hashing_ = false;
                sink_.lessonHashed(generation, shared->hash);
                if (!shared->ok()) tell(historyErrorText(shared->error));
                if (progress_ && generation == generation_)
                    progress_->setHistory(store_.get(), sink_.lessonId(), lessonTitle());
                if (lessonHashed && generation == generation_ && shared->ok()) lessonHashed();
            },
            Qt::QueuedConnection);
    });
}

QString HistoryWiring::dueNextText() {
    // The result is empty without a store, without a hashed lesson, or on a HistoryError.
    if (!store_ || sink_.lessonId().empty()) return {};
    try {
        store_->flush(); // the judgements of the run just ended count
        const std::int64_t t = now();
        const history::ReviewQueue queue = store_->reviewQueue(sink_.lessonId(), t, utcOffsetAt(t));
        // A count due today comes first; otherwise the next day that has something due.
        if (queue.dueCount > 0)
            return QStringLiteral("次の復習: 今日 %1 件 (メニューの 学習 → 復習 で始められます)")
                .arg(queue.dueCount);
        if (queue.nextDueDay) return QStringLiteral("次の復習: %1").arg(dayText(*queue.nextDueDay));
    } catch (const history::HistoryError&) {
    }
    return {};
}

void HistoryWiring::startReview() {
    // The checks run in order: store, lesson hash, random setting. The first one that fails
    // decides the message.
    if (!store_) {
        tell(opening_ ? QStringLiteral("学習の記録を開いているところです。少し待ってからもう一度選んでください。")
                      : QStringLiteral("学習の記録を開けなかったため、復習はできません。"));
        return;
    }
    if (sink_.lessonId().empty()) {
        tell(hashing_ ? QStringLiteral("教材を確かめているところです。少し待ってからもう一度選んでください。")
                      : QStringLiteral("復習する教材がありません。教材を読み込んでください。"));
        return;
    }
    if (settings_.random()) {
        // The random quiz draws its own elements instead of the review's.
        tell(QStringLiteral("ランダムのクイズの設定では復習できません。\n"
                            "設定で順番どおりの出題に切り替えてから、もう一度選んでください。"));
        return;
    }
    if (review_.active()) leaveReview();
    try {
        store_->flush();
        const std::string id = sink_.lessonId();
        const std::int64_t t = now();
        const history::ReviewQueue queue = store_->reviewQueue(id, t, utcOffsetAt(t));
        OverlapLimits limits;
        limits.min = textToReal(settings_.overlapMin, 20.0);
        limits.max = textToReal(settings_.overlapMax, 80.0);
        std::vector<history::ReviewItem> origins;
        std::vector<TLesson> lessons =
            buildReviewLessons(m_, queue.items, *store_, id, limits, &origins);
        // heldBack_ is set even when nothing is due, so showCount sees this queue's value.
        heldBack_ = int(queue.heldBack);
        if (lessons.empty()) {
            QString text = QStringLiteral("今日の復習はありません。");
            if (queue.heldBack)
                text += QStringLiteral("\n初めての復習 %1件は、1日の上限を超えるため明日以降に"
                                       "回しました（上限は「学習の記録」で変えられます）。")
                            .arg(queue.heldBack);
            // "No records yet" is said only when there is neither a next day nor anything held
            // back.
            if (queue.nextDueDay)
                text += QStringLiteral("\n次の復習は %1 です。").arg(dayText(*queue.nextDueDay));
            else if (!queue.heldBack)
                text += QStringLiteral("\nこの教材の判定の記録がまだありません。");
            tell(text);
            return;
        }
        review_.enter(std::move(lessons), std::move(origins));
    } catch (const history::HistoryError& e) {
        tell(historyErrorText(e.text()));
        return;
    }
    leaveAction_->setEnabled(true);
    showCount();
    // The runner is started on the first review element at once.
    runner_.btAllBackClick(); // the first element at once
}

void HistoryWiring::leaveReview() {
    if (!review_.active()) return;
    // inPlace is read before leave().
    const bool inPlace = review_.inPlace();
    review_.leave();
    leaveAction_->setEnabled(false);
    label_->hide();
    refreshMenuCorner(w_.menuBar());
    if (!inPlace) return; // a cluster was picked or a lesson loaded meanwhile
    // Back at the learner's lesson, waiting at "Start", the sound stopped.
    const int32_t lesson = m_.LsnNw;
    runner_.lsnBackToTop();
    runner_.lsnGoto(lesson);
}

void HistoryWiring::finishReview() {
    if (!review_.active()) return;
    // The count is taken before leaveReview ends the review. For example, total 12 with 0 left
    // gives "12件".
    const int done = review_.total() - review_.left();
    const bool inPlace = review_.inPlace();
    leaveReview();
    if (!inPlace) return;
    label_->setText(QStringLiteral("復習が終わりました（%1件）").arg(done));
    label_->show();
    refreshMenuCorner(w_.menuBar());
    // The label hides after eight seconds unless a new review has started. The QPointer covers a
    // label that was deleted in the meantime.
    QTimer::singleShot(8000, label_, [l = QPointer<QLabel>(label_), this] {
        if (l && !review_.active()) l->hide();
    });
}

void HistoryWiring::showCount() {
    if (!review_.active()) return;
    QString text =
        QStringLiteral("復習中　今日の残り %1 / %2").arg(review_.left()).arg(review_.total());
    if (heldBack_ > 0) text += QStringLiteral("（上限で見送り %1件）").arg(heldBack_);
    label_->setText(text);
    label_->show();
    refreshMenuCorner(w_.menuBar());
}

void HistoryWiring::showHeld(int held, const history::ErrorText& why) {
    // When held is 0, the label is hidden and its old text and tooltip are left as they were.
    heldLabel_->setVisible(held > 0);
    refreshMenuCorner(w_.menuBar());
    if (held == 0) return;
    heldLabel_->setText(QStringLiteral("未保存の判定 %1件").arg(held));
    heldLabel_->setToolTip(heldJudgementsText(held, why));
}

QString HistoryWiring::lessonTitle() const {
    try {
        // A title that fails CP932 conversion gives an empty title.
        return QString::fromStdString(cp932ToUtf8(m_.DorTitle)).trimmed();
    } catch (const std::exception&) {
        return QString();
    }
}

void HistoryWiring::showProgress() {
    // While the file is still opening, the window is refused. After a failed open, it opens with
    // no store.
    if (!store_ && opening_) {
        tell(QStringLiteral("学習の記録を開いているところです。少し待ってからもう一度選んでください。"));
        return;
    }
    // The window is made once; progress_ becomes null if it is deleted.
    if (!progress_) {
        progress_ = new ProgressWindow(&w_);
        progress_->onLessonDeleted = [this] {
            if (review_.active()) leaveReview();
        };
        progress_->elementText = [this](history::ElementKind kind, int no) -> std::string {
            const int32_t type = int32_t(kind);
            // A number outside 0 to count-1 for that kind, or one whose text fails to convert,
            // gives an empty string.
            if (no < 0 || no >= m_.count(type)) return {};
            try {
                return cp932ToUtf8(m_.elements(type)[size_t(no)].Eng);
            } catch (const std::exception&) {
                return {};
            }
        };
    }
    // The history is handed over again on each show, so the window follows the currently loaded
    // lesson.
    progress_->setHistory(store_.get(), sink_.lessonId(), lessonTitle());
    progress_->show();
    progress_->raise();
    progress_->activateWindow();
}

} // namespace svk
