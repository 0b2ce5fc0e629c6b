// The takes in the player (see TakesWiring.h).
#include "app/TakesWiring.h"

#include "audio/PcmPlayer.h"
#ifndef _WIN32
#include "audio/PulseInputDevice.h"
#endif
#include "mainwindow/TakeNoticeText.h"
#include "takes/TakeEnd.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

namespace svk {

namespace {

// No recording input on this system.
class MissingInputDevice : public InputDevice {
public:
    // Every open fails with NoDevice and onSamples is never called, so the session sees a missing
    // input rather than a silent one.
    InputResult open(unsigned, const std::string&, OnSamples) override {
        return InputResult::NoDevice;
    }
    void close() override {}
    std::string name() const override { return "none"; }
    std::string lastError() const override { return "no recording input on this system"; }
};

// Posts each task into qApp's event loop with a queued call, so work handed over from other
// threads, such as the input's sample thread, runs later on the UI thread; qApp must exist
// whenever a task is posted.
PostToUi uiPoster() {
    return
        [](UiTask task) { QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection); };
}

} // namespace

std::unique_ptr<InputDevice> makeInputDevice() {
#ifndef _WIN32
    return std::make_unique<PulseInputDevice>();
#else
    return std::make_unique<MissingInputDevice>();
#endif
}

// Members are built in declaration order (w_, settings_, recorder_, store_, session_), so
// recorder_ and store_ exist before the session is given references to them; the store's folder is
// parts.folder + "takes", which relies on folder ending in '/'.
TakesWiring::TakesWiring(Parts parts)
    : w_(parts.window),
      recorder_(parts.input ? std::move(parts.input) : makeInputDevice(), uiPoster()),
      store_((parts.folder + QStringLiteral("takes")).toStdString()) {
    TWaveOutPl& player = parts.player;
    // The heard-time lambda holds a reference to the player object itself, bound through the
    // reference in Parts, so that player must outlive the session.
    session_ = std::make_unique<takes::TakeSession>(
        takes::TakeSession::Ports{parts.model, parts.port, recorder_, store_,
                                  [&player](SteadyTime& at) { return player.requestHeardAt(at); },
                                  std::move(parts.lessonHash),
                                  [] { return QDateTime::currentMSecsSinceEpoch(); }, uiPoster()});
    // Session events go through this object's std::function members, which the app may set after
    // construction; each one is checked for emptiness at the moment it is called.
    session_->tell = [this](takes::TakeNotice n, const std::string& detail) { notify(n, detail); };
    session_->takeStarting = [this](const takes::CompareInput& in) {
        if (prepareCompare) prepareCompare(in);
    };
    session_->takeReady = [this](const takes::CompareInput& in) {
        updateActions();
        if (offerCompare) offerCompare(in);
    };
    tell = [this](const QString& text) {
        QMessageBox::warning(&w_, QApplication::applicationName(), text);
    };
    // buildMenu must run before updateActions, which dereferences the actions it creates.
    buildMenu();
    session_->setSettings(settings_);
    updateActions();
}

TakesWiring::~TakesWiring() {
    session_.reset(); // drops a take in progress before the recorder goes
}

void TakesWiring::notify(takes::TakeNotice n, const std::string& detail) {
    const QString text = takeNoticeText(n, detail);
    // The box waits until the step in hand (a completion, a press) is over,
    // so the drill goes on under it.
    QTimer::singleShot(0, this, [this, text] {
        if (tell) tell(text);
    });
}

void TakesWiring::buildMenu() {
    auto* menu = new QMenu(QStringLiteral("録音(&R)"), &w_);
    menu->setObjectName(QStringLiteral("mnTakes"));
    recordTakes_ = menu->addAction(QStringLiteral("無音部で録音する(&T)"));
    recordTakes_->setObjectName(QStringLiteral("mnRecordTakes"));
    recordTakes_->setCheckable(true);
    recordElement_ = menu->addAction(QStringLiteral("要素を再生しながら録音(&E)"));
    recordElement_->setObjectName(QStringLiteral("mnRecordElement"));
    recordElement_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    menu->addSeparator();
    modelThenTake_ = menu->addAction(QStringLiteral("手本→録音の順に聞く(&P)"));
    modelThenTake_->setObjectName(QStringLiteral("mnModelThenTake"));
    modelThenTake_->setShortcut(QKeySequence(Qt::Key_F6));
    leftRight_ = menu->addAction(QStringLiteral("手本を左・録音を右で同時に聞く(&B)"));
    leftRight_->setObjectName(QStringLiteral("mnModelLeftTakeRight"));
    leftRight_->setShortcut(QKeySequence(Qt::Key_F7));
    compare_ = menu->addAction(QStringLiteral("録音を手本と比べる(&C)..."));
    compare_->setObjectName(QStringLiteral("mnCompareTake"));
    compare_->setShortcut(QKeySequence(Qt::Key_F8));
    // Shortcuts work while the menu is closed: the actions belong to the window too.
    w_.addActions({recordElement_, modelThenTake_, leftRight_, compare_});

    QMenuBar* bar = w_.menuBar();
    QMenu* help = bar->findChild<QMenu*>(QStringLiteral("mnHelpMenu"));
    if (help)
        bar->insertMenu(help->menuAction(), menu);
    else
        bar->addMenu(menu);

    // setSettings stores the new settings before it calls setChecked, so the toggled signal this
    // causes finds on == settings_.enabled and returns, with no second save and no second warm-up.
    connect(recordTakes_, &QAction::toggled, this, [this](bool on) {
        if (on == settings_.enabled) return;
        settings_.enabled = on;
        session_->setSettings(settings_);
        if (on && warmUpCompare) warmUpCompare();
        if (saveSettings) saveSettings(settings_);
    });
    connect(recordElement_, &QAction::triggered, this, [this] { recordElement(); });
    connect(modelThenTake_, &QAction::triggered, this, [this] { playModelThenTake(); });
    connect(leftRight_, &QAction::triggered, this, [this] { playModelLeftTakeRight(); });
    connect(compare_, &QAction::triggered, this, [this] { showComparison(); });
}

// Hearing and comparing need a take; the two recording actions stay enabled.
void TakesWiring::updateActions() {
    const bool take = session_->hasTake();
    modelThenTake_->setEnabled(take);
    leftRight_->setEnabled(take);
    compare_->setEnabled(take);
}

void TakesWiring::setSettings(const takes::RecordingSettings& s) {
    settings_ = s;
    session_->setSettings(s);
    recordTakes_->setChecked(s.enabled);
    if (s.enabled && warmUpCompare) warmUpCompare();
}

// A negative tailMs counts as 0; with tailMs = 500 the overdue check runs 500 + kMostRunOnMs +
// 2000 ms after the request ended, and each ended request schedules a check of its own.
void TakesWiring::requestEnded(int32_t flags) {
    session_->requestEnded(flags);
    // An input that stops delivering must not hold a take back for ever:
    // what it captured is cut once its turn (and the tail after it) ended
    // 1.5 s ago.
    QTimer::singleShot(std::max(0, settings_.tailMs) + takes::kMostRunOnMs + 2000, this,
                       [this] { recorder_.finishOverdue(std::chrono::milliseconds(1500)); });
}

void TakesWiring::lessonLoaded() {
    session_->lessonChanged();
    updateActions();
}

void TakesWiring::recordElement() {
    // Arming comes before the play so that the request the panel starts is the one recorded; after
    // a real play the session is no longer armed.
    session_->armPanelTake();
    if (playPanelElement) playPanelElement();
    // Nothing was played (no element chosen yet): say so, and do not record
    // some later play the learner did not ask to record.
    if (session_->panelArmed()) {
        session_->disarmPanelTake();
        notify(takes::TakeNotice::NothingToRecord, {});
    }
}

void TakesWiring::playModelThenTake() {
    session_->play(takes::CompareMode::ModelThenTake);
}

void TakesWiring::playModelLeftTakeRight() {
    session_->play(takes::CompareMode::ModelLeftTakeRight);
}

void TakesWiring::restoreNewestTake() {
    // Skipped once any take exists, so a take made since the lesson opened is never replaced by
    // the stored one.
    if (!session_->hasTake() && session_->restoreNewest()) updateActions();
}

void TakesWiring::playStoredTake(const takes::TakeKey& key, const takes::StoredTake& take,
                                 bool withModel) {
    // On failure the take's path goes into the notice and nothing is played; on success the
    // actions are updated before playing, because the stored take now counts as the session's
    // take.
    if (!session_->useStoredTake(key.tp, key.no, take)) {
        notify(takes::TakeNotice::StoredTakeUnreadable, take.path);
        return;
    }
    updateActions();
    session_->play(withModel ? takes::CompareMode::ModelLeftTakeRight
                             : takes::CompareMode::TakeAlone);
}

void TakesWiring::showComparison() {
    if (!session_->hasTake()) {
        notify(takes::TakeNotice::NoTakeYet, {});
        return;
    }
    // hasTake() is checked first, so lastTake() is only asked for when a take exists.
    if (showCompare) showCompare(session_->lastTake());
}

} // namespace svk
