// The player put together (see PlayerApp.h).
#include "app/PlayerApp.h"

#include "app/HistoryWiring.h"
#include "app/TakeListWiring.h"
#include "app/TakesWiring.h"

#include "audio/DeviceFactory.h"
#include "audio/LessonLoad.h"
#include "audio/LessonReadAhead.h"
#include "audio/PcmPlayer.h"
#include "editorwindow/EditorWindow.h"
#include "audio/SoundLink.h"
#ifndef _WIN32
#include "audio/PulseInputDevice.h"
#endif
#include "mainwindow/AnnotationWindow.h"
#include "mainwindow/DeviceNoticeText.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/PlayerCore.h"
#include "mainwindow/TakeCompareWindow.h"
#include "model/Cp932.h"
#include "model/PlayableKind.h"
#include "news/HelpMenu.h"
#include "news/NewsWindow.h"
#include "news/NoticeDialog.h"
#include "news/VersionDialog.h"
#include "runner/LessonRunner.h"
#include "runner/ModelMixer.h"
#include "session/Session.h"
#include "settings/DisplaySettingsStore.h"
#include "settings/SettingsDialog.h"
#include "settings/SettingsStore.h"
#include "settings/WindowPlace.h"
#ifdef SVK_WITH_RECORDINGS
#include "mainwindow/ImportFiles.h"
#include "mainwindow/RecordingLessonDialog.h"
#endif

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTranslator>

#include <chrono>
#include <cstdio>

namespace svk {

namespace {

// The drill's player port over the one TWaveOutPl.
class PlayerPort : public RunnerPlayer {
public:
    explicit PlayerPort(TWaveOutPl& p) : p_(p) {}
    void SetOptionWav(const char* pC, uint32_t sz) override { p_.SetOptionWav(pC, sz); }
    void PlayOptionWav(int32_t woWriteCd, bool byProcFunc) override {
        p_.PlayOptionWav(woWriteCd, byProcFunc);
    }
    void woStop() override { p_.woStop(); }
    bool PlayGrowingWav(const char* p, uint32_t ready, uint32_t, int32_t woWriteCd) override {
        p_.PlayGrowingWav(p, ready, woWriteCd);
        return true;
    }
    void GrowWav(uint32_t ready, bool last) override { p_.GrowOptionWav(ready, last); }
    bool requestHeard() override {
        std::chrono::steady_clock::time_point at;
        if (!p_.requestHeardAt(at)) return true; // the device cannot tell
        return at <= std::chrono::steady_clock::now();
    }

private:
    TWaveOutPl& p_;
};

// Tells an observer of every play request, then passes it on.
class ObservedPort : public RunnerPlayer {
public:
    explicit ObservedPort(RunnerPlayer& inner) : inner_(inner) {}
    void SetOptionWav(const char* pC, uint32_t sz) override {
        size_ = sz;
        inner_.SetOptionWav(pC, sz);
    }
    void PlayOptionWav(int32_t woWriteCd, bool byProcFunc) override {
        if (onPlay) onPlay();
        if (onRequest) onRequest(woWriteCd, size_);
        inner_.PlayOptionWav(woWriteCd, byProcFunc);
    }
    void woStop() override { inner_.woStop(); }
    bool PlayGrowingWav(const char* p, uint32_t ready, uint32_t expected,
                        int32_t woWriteCd) override {
        if (onPlay) onPlay();
        if (onRequest) onRequest(woWriteCd, expected);
        return inner_.PlayGrowingWav(p, ready, expected, woWriteCd);
    }
    void GrowWav(uint32_t ready, bool last) override { inner_.GrowWav(ready, last); }
    bool requestHeard() override { return inner_.requestHeard(); }
    std::function<void()> onPlay;
    // Every request with its flags and its size in bytes (the takes).
    std::function<void(int32_t, uint32_t)> onRequest;

private:
    RunnerPlayer& inner_;
    uint32_t size_ = 0;
};

std::unique_ptr<OutputDevice> deviceFor(const std::string& kind) {
    try {
        return makeOutputDevice(kind);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "saruvok: %s; using the silent device\n", e.what());
        return makeOutputDevice("null");
    }
}

// What the session asks of the main window. The drill's level letter lives
// in the runner alone: the session shows a restored letter through
// showLevel and reads the one to save through currentLevel.
class WindowHost : public SessionHost {
public:
    WindowHost(TWavOut& w, TPlayerCore& core, LessonRunner& runner, TvovPlConfig_f& config,
               Tf_cm& news, Tf_wait& notice)
        : w_(w), core_(core), runner_(runner), config_(config), news_(news), notice_(notice) {}

    // Called once the settings were read from the store.
    std::function<void()> settingsLoaded;

    // The fetch starts once the start-up in hand is over: it loads the network
    // module, which has no business before the lesson's first sound.
    void startNewsFetch() override {
        QTimer::singleShot(0, &news_, [news = &news_] { news->ReadHttpCM(); });
    }
    void loadSettings() override {
        config_.setProc([this](int nw) { runner_.lsnClstChanged(nw); });
        config_.getLastConf();
        if (settingsLoaded) settingsLoaded();
    }
    void loadLessonFile(const QString& path) override { core_.loadLessonFile(path); }
    QString loadedFileName() const override { return core_.LoadedFlnm; }
    int clusterCount() const override { return core_.model().LsnClstCt; }
    int lessonCount(int cluster) const override {
        const auto& info = core_.model().LsnClstInfoX;
        if (cluster < 0 || cluster >= int(info.size())) return 0;
        return info[size_t(cluster)].ed1 - info[size_t(cluster)].st;
    }
    int sentenceCount() const override { return core_.model().ESnCt(); }
    SessionPosition currentPosition() const override {
        return {core_.model().LsnClstNw, core_.model().LsnNw, runner_.rndSnNo};
    }
    void showLevel(char letter) override {
        (letter == 'L' ? w_.rbSkL : letter == 'H' ? w_.rbSkH : w_.rbSkM)->setChecked(true);
        runner_.sk2LvSv = letter == 'L' || letter == 'H' ? char16_t(letter) : u'M';
    }
    char currentLevel() const override {
        return runner_.sk2LvSv == u'L' || runner_.sk2LvSv == u'H' ? char(runner_.sk2LvSv) : 'M';
    }
    void restorePosition(const SessionPosition& p) override {
        core_.model().selLsnClstX(p.cluster);
        runner_.lsnGotoGroup(0);
        runner_.showLsnTitle();
        runner_.lsnBackToTop();
        runner_.lsnGoto(p.lesson);
        runner_.rndSnNo = p.sentence;
        runner_.offerResume();
    }
    void showStartState() override { runner_.showStart(); }
    void showStartNotice(int count) override { notice_.showCount(count, true); }
    void showStoreNotice(const QString& text) override {
        QMessageBox::warning(&w_, w_.windowTitle(), text);
    }
    bool confirmClose(const QString& question) override {
        return QMessageBox::question(&w_, w_.windowTitle(), question,
                                     QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    }
    void saveSettings() override { config_.saveLastConf(); }
    QString windowPlace() const override {
        return QString::fromLatin1(w_.saveGeometry().toBase64());
    }
    bool showNews(int seconds) override { return news_.ShowHttpCM(seconds); }
    void showCloseNotice(int count) override { notice_.showCount(count, false); }
    void reportError(const QString& message) override { w_.reportError(message); }

private:
    TWavOut& w_;
    TPlayerCore& core_;
    LessonRunner& runner_;
    TvovPlConfig_f& config_;
    Tf_cm& news_;
    Tf_wait& notice_;
};

// Qt's own texts (the buttons of message boxes, the open dialog, the edit
// menus) from Qt's translations, for the system's language, else Japanese.
std::unique_ptr<QTranslator> installQtTranslations() {
    auto t = std::make_unique<QTranslator>();
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString sys = QLocale::system().name();
    const bool forSystem = sys != QLatin1String("C") &&
                           t->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"), dir);
    if (!forSystem && !t->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                               QStringLiteral("_"), dir))
        return nullptr;
    QCoreApplication::installTranslator(t.get());
    return t;
}

// A step of the start-up trace: names what was built just before it. Placed
// between the members, it marks each step as the members are built in order.
struct TraceStep {
    TraceStep(const std::function<void(const char*)>& mark, const char* built) { mark(built); }
};

// The drill stretches its question and answer through the panel's port and
// cache, so a sound the panel made ahead is not made twice.
void shareStretch(LessonRunner& runner, TElementPanel& panel) {
    runner.setStretch(panel.core().stretchPort(), &panel.core().stretched());
}

} // namespace

// Members in the order they are built; they are destroyed the other way round.
struct PlayerApp::Parts {
    Parts(const AppOptions& o, Seams& s)
        : mark(s.mark ? std::move(s.mark) : [](const char*) {}),
          qtTranslations(installQtTranslations()),
          store(o.storePath.isEmpty() ? std::make_unique<SettingsStore>()
                                      : std::make_unique<SettingsStore>(o.storePath)),
          window(nullptr), config(&window, TvovPlConfig_f::Controls::WhenShown), version(&window),
          notice(o.homeHost.isEmpty() ? store->homeHost() : o.homeHost, &window),
          annotation(&window), news(o.newsHost.isEmpty() ? store->newsHost() : o.newsHost, &window),
          player(
              [this](int flags) {
                  if (takeWiring) takeWiring->requestEnded(flags); // a take ends with its turn
                  if (flags & kFlagLoopRound) core.panel().loop().roundDone();
                  return runner ? runner->lsnSoundDone(flags) : 1;
              },
              s.device ? std::move(s.device) : deviceFor(o.audio)),
          realPort(player), port(s.player ? *s.player : static_cast<RunnerPlayer&>(realPort)),
          core(window, annotation, port), view(window, annotation), mixer(core.model()),
          random(s.randomSeed ? *s.randomSeed : StdRandom::clockSeed()), readAhead(s.readAhead) {
        config.setStore(store.get());
    }

    std::function<void(const char*)> mark;
    std::unique_ptr<QTranslator> qtTranslations; // none when Qt's translations are not installed
    std::unique_ptr<SettingsStore> store;
    TraceStep appBuilt{mark, "app"};
    TWavOut window;
    TraceStep windowBuilt{mark, "TWavOut"};
    TvovPlConfig_f config;
    TraceStep configBuilt{mark, "config"};
    TVersionDialog_f version;
    TraceStep versionBuilt{mark, "version"};
    Tf_wait notice;
    TraceStep noticeBuilt{mark, "notice"};
    Tf_svk_cm annotation;
    TraceStep annotationBuilt{mark, "annotation"};
    Tf_cm news;
    TraceStep newsBuilt{mark, "news"};
    TWaveOutPl player;
    PlayerPort realPort;
    ObservedPort port;
    TraceStep playerBuilt{mark, "player"};
    // Brings the sound back after it was lost; none with the silent device.
    std::unique_ptr<SoundLink> soundLink;
    QTimer soundTick;
    SampleBuffer announce; // the announcement audio of the loaded lesson
    TPlayerCore core;
    TWavOutView view;
    ModelMixer mixer;
    StdRandom random;
    LessonReadAhead* readAhead;
    std::unique_ptr<LessonRunner> runner;
    std::unique_ptr<HelpMenu> help;
    std::unique_ptr<HistoryWiring> history;
    svk::takes::RecordingSettings recordingSettings; // what the settings dialog edits
    std::unique_ptr<TakesWiring> takeWiring;
    // The comparison of a take with its model: made at the first take, kept.
    QPointer<TakeCompareWindow> compareWindow;
    bool compareClosed = false; // the learner closed it: takes no longer open it
    void showComparison(svk::takes::CompareInput in, bool asked);
    // A comparison is on screen: its rhythm goes to the history and the
    // element's takes to the window's list.
    void takeCompared();
    void refreshTakeList();
    void playStoredTake(int64_t timeMs, bool withModel);
    std::unique_ptr<WindowHost> host;
    std::unique_ptr<Session> session;
#ifdef SVK_WITH_RECORDINGS
    // Made at its first use; it goes before the window it belongs to.
    std::unique_ptr<RecordingLessonDialog> recording;
#endif
    // The lesson editor, made when first asked for; it plays through the
    // player's panel sound, which the drill ignores.
    std::unique_ptr<svk::editor::EditorWindow> editor;
    void openEditor(const QString& path);
};

void PlayerApp::Parts::openEditor(const QString& path) {
    if (editor && editor->isVisible()) {
        editor->raise();
        editor->activateWindow();
        return;
    }
    if (path.isEmpty()) {
        window.reportError(QStringLiteral("編集する教材を先に開いてください。\nNo lesson is loaded."));
        return;
    }
    svk::editor::EditorPorts ports;
    ports.play = [this](const char* bytes, uint32_t size) {
        port.SetOptionWav(bytes, size);
        port.PlayOptionWav(kFlagPanelPlay, false);
    };
    ports.stop = [this] { port.woStop(); };
    // The saved lesson is drilled from now on, its history carried across.
    ports.saved = [this](const QString& saved, const svk::history::LessonEdit& edit) {
        if (history && history->store()) history->store()->carryAcross(edit);
        core.loadLessonFile(saved);
    };
    editor = std::make_unique<svk::editor::EditorWindow>(std::move(ports));
    editor->openFile(path);
    editor->show();
}

// A take's comparison beside the drill. After a take the window shows (or
// updates) without taking the keys from the drill, so Enter and Escape still
// judge; once the learner has closed it, only the menu opens it again. The
// menu's F8 shows it, or hides it when it is showing.
void PlayerApp::Parts::showComparison(svk::takes::CompareInput in, bool asked) {
    if (!compareWindow) {
        compareWindow = new TakeCompareWindow(&window);
        compareWindow->restorePlace(QString::fromStdString(recordingSettings.comparePlace));
        QObject::connect(compareWindow, &TakeCompareWindow::comparisonShown, compareWindow,
                         [this] { takeCompared(); });
        QObject::connect(
            compareWindow, &TakeCompareWindow::playStoredTake, compareWindow,
            [this](qint64 timeMs, bool withModel) { playStoredTake(timeMs, withModel); });
        QObject::connect(compareWindow, &TakeCompareWindow::placeChanged, compareWindow, [this] {
            recordingSettings.comparePlace = compareWindow->placeText().toStdString();
            try {
                config.saveRecordingConf();
            } catch (const std::exception&) {
                // The place is only a convenience; the next move tries again.
            }
        });
    } else if (asked && compareWindow->isVisible()) {
        compareWindow->hide();
        compareClosed = true;
        return;
    } else if (!asked && !compareWindow->isVisible()) {
        compareClosed = true;
    }
    if (asked) compareClosed = false;
    if (compareClosed) return;
    compareWindow->showComparison(std::move(in));
}

void PlayerApp::Parts::takeCompared() {
    if (!compareWindow) return;
    history::HistoryStore* store = history->store();
    const auto rhythm = takeRhythmOf(history->sink().lessonId(), compareWindow->input(),
                                     compareWindow->comparison());
    if (store && rhythm) {
        QPointer<TakeCompareWindow> shown = compareWindow;
        store->recordTakeRhythm(*rhythm, [this, shown](const history::ErrorText&) {
            if (shown) refreshTakeList();
        });
    }
    refreshTakeList();
}

void PlayerApp::Parts::refreshTakeList() {
    if (!compareWindow) return;
    const svk::takes::CompareInput& in = compareWindow->input();
    const std::string hash = history->sink().lessonId();
    if (hash.empty() || in.elementType == 0) {
        compareWindow->setTakeList({}, 0);
        return;
    }
    compareWindow->setTakeList(
        takeListRows(takeWiring->store(), history->store(), {hash, in.elementType, in.elementNo}),
        in.recordedAtMs);
}

void PlayerApp::Parts::playStoredTake(int64_t timeMs, bool withModel) {
    if (!compareWindow) return;
    const svk::takes::CompareInput& in = compareWindow->input();
    const svk::takes::TakeKey key{history->sink().lessonId(), in.elementType, in.elementNo};
    if (key.lessonHash.empty()) return;
    for (const auto& stored : takeWiring->store().takesOf(key))
        if (stored.timeMs == timeMs) {
            takeWiring->playStoredTake(key, stored, withModel);
            return;
        }
}

PlayerApp::PlayerApp(const AppOptions& options) : PlayerApp(options, Seams()) {}

PlayerApp::PlayerApp(const AppOptions& options, Seams seams)
    : p_(std::make_unique<Parts>(options, seams)) {
    Parts& p = *p_;
    // The player's completions reach the drill on this thread.
    p.player.setPostToUi([](UiTask task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    });

    p.core.readLesson = [&p](const std::string& path, TDorBase& fresh) {
        try {
            p.mark("read lesson");
            if (auto read = p.readAhead ? p.readAhead->take(path, fresh, p.player.getDataFormat())
                                        : std::nullopt)
                installLesson(std::move(*read), fresh, p.player, p.announce);
            else
                loadLesson(path, fresh, p.player, p.announce);
            p.mark("lesson read");
        } catch (const DeviceOpenError& e) {
            // The sound device refused: the lesson stays loaded, without
            // sound, until the link finds the device again.
            const DeviceResult why = useSilentDeviceAfter(e, p.player);
            if (p.soundLink) p.soundLink->startedSilent(why);
            p.window.reportError(silentDeviceNoticeText(why));
        }
    };
    // The watch over the sound: hooks the loss of the device the player
    // starts with, tries the real device again while there is no sound, and
    // shows the 「音声なし」 mark meanwhile.
    std::function<std::unique_ptr<OutputDevice>()> makeReal = std::move(seams.reconnectDevice);
    if (!makeReal && options.audio != "null") {
        const std::string kind = options.audio;
        makeReal = [kind]() -> std::unique_ptr<OutputDevice> {
            try {
                return makeOutputDevice(kind);
            } catch (const std::exception&) {
                return nullptr;
            }
        };
    }
    if (makeReal && p.player.oWav_OutDevHnd) {
        p.soundLink = std::make_unique<SoundLink>(p.player, std::move(makeReal), [](UiTask task) {
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        });
        SoundLink& link = *p.soundLink;
        link.watch(*p.player.oWav_OutDevHnd);
        link.onChange = [&p, &link](bool sound) {
            p.window.showSoundMissing(!sound, noSoundMarkTip(link.lastFailure()));
        };
        p.window.onReconnectSound = [&link] { link.reconnectNow(); };
        p.soundTick.setInterval(500);
        QObject::connect(&p.soundTick, &QTimer::timeout, &p.window, [&link] { link.tick(); });
        p.soundTick.start();
    } else {
        p.window.mnReconnectSound->setVisible(false);
    }

    p.runner = std::make_unique<LessonRunner>(p.core.model(), p.view, p.config.settings(), p.core.panel(),
                                              p.port, p.mixer, p.random);
    LessonRunner& r = *p.runner;
    shareStretch(r, p.core.panel());
    p.view.onClusterBox = [&p](const std::string& n, const std::string& c) {
        p.config.setClusterBox(n, c);
    };
    p.view.onOpenLessonByDialog = [&p] { p.core.openLessonByDialog(); };
    p.view.onNextCluster = [&r] { r.startNextCluster(); };
    p.core.lsnBackToTop = [&r] { r.lessonLoaded(); };
    p.core.showLsnTitle = [&r] { r.showLsnTitle(); };
    p.config.setClusterSource([&p] { return p.core.model().LsnClstCt; },
                              [&p] { return p.core.model().LsnClstNw; });
    p.config.setClusterTitleSource([&p](int i) {
        const auto& info = p.core.model().LsnClstInfoX;
        if (i < 0 || static_cast<size_t>(i) >= info.size()) return QString();
        return QString::fromStdString(cp932ToUtf8(info[static_cast<size_t>(i)].Title));
    });
    p.config.setErrorHandler([&p](const QString& m) { p.window.reportError(m); });

    TWavOut& w = p.window;
    w.onDrillNotesChanged = [&p, &r](bool on) {
        r.setDrillNotes(on);
        writeDrillNotes(*p.store, on);
    };
    w.onOk = [&r] { r.btVPokClick(); };
    w.onNot = [&r] { r.btVPnotClick(); };
    w.onDictationReplay = [&r] { r.replayDictation(); };
    w.onAgainL = [&r] { r.btSkLClick(); };
    w.onAgainH = [&r] { r.btSkHClick(); };
    w.onAllBack = [&r] { r.btAllBackClick(); };
    w.onElmPrev = [&r] { r.btElmPrevClick(); };
    w.onElmNext = [&r] { r.btElmNextClick(); };
    w.onPrevSection = [&r] { r.btVPprevSectionClick(); };
    w.onNextSection = [&r] { r.btVPnextSectionClick(); };
    w.onConfiguration = [&p] { p.config.exec(); };

    p.help = std::make_unique<HelpMenu>(&p.news, &p.notice, &p.version, &w);
    HelpMenu& help = *p.help;
    w.onHelp = [&help] { help.showHelp(); };
    w.onHomePage = [&help] { help.openHomePage(); };
    w.onNotices = [&help] { help.showNews(); };
    w.onVersion = [&help] { help.showVersion(); };

    // The judgement history: the drill's judgements, the review drill and the
    // progress view, in the menu 学習(&S).
    QString historyFolder = seams.historyFolder;
    if (historyFolder.isEmpty())
        historyFolder = options.storePath.isEmpty()
                            ? perUserLessonFolder()
                            : QFileInfo(options.storePath).absolutePath() + QLatin1Char('/');
    p.history = std::make_unique<HistoryWiring>(w, p.core.model(), r, p.config.settings(), historyFolder);
    p.view.dueNextText = [&p] { return p.history->dueNextText(); };
    p.core.lessonLoaded = [&p](const QString& path) {
        p.history->lessonLoaded(path);
        p.takeWiring->lessonLoaded();
    };
    // After a restart the keys F6 to F8 work on the newest kept take.
    p.history->lessonHashed = [&p] { p.takeWiring->restoreNewestTake(); };

    // The learner's takes: recorded in the silent turns (and over the
    // panel's element on demand), kept beside the history, heard beside
    // the model from the menu 録音(&R).
    p.takeWiring = std::make_unique<TakesWiring>(TakesWiring::Parts{
        w, p.core.model(), p.player, p.port, std::move(seams.input), historyFolder,
        [&p] { return p.history->sink().lessonId(); }});
    p.port.onRequest = [&p](int32_t flags, uint32_t bytes) {
        p.core.panel().loop().soundRequested(flags); // another sound ends the panel's loop
        p.takeWiring->requestStarting(flags, bytes);
    };
    p.takeWiring->warmUpCompare = [] { warmUpTakeComparison(); };
    p.takeWiring->prepareCompare = [](const svk::takes::CompareInput& in) {
        prepareTakeComparison(in);
    };
    p.takeWiring->showCompare = [&p](svk::takes::CompareInput in) {
        p.showComparison(std::move(in), true);
    };
    p.takeWiring->offerCompare = [&p](svk::takes::CompareInput in) {
        p.showComparison(std::move(in), false);
    };
    // The record button plays the panel's current element, or, before one
    // was played, the element of the ticked kind whose number is entered.
    p.takeWiring->playPanelElement = [&p] {
        const TDorBase& m = p.core.model();
        if (isPlayableKind(m.crWPStp()) && m.crWPSno() >= 0) {
            p.core.panel().playElement();
            return;
        }
        TElementPanel& panel = p.core.panel();
        try {
            const int32_t type = panel.checkedElementType(), no = panel.enteredElementNo();
            if (no >= 0 && no < panel.countOf(type)) panel.selectPlayElement(type, no);
        } catch (const std::exception&) {
            // no number in the box
        }
        // Nothing played: the takes say so.
    };
    w.onRecordElement = [&p] { p.takeWiring->recordElement(); };
    p.config.setRecordingSettings(&p.recordingSettings);
    p.config.setLoopSettings(&p.core.panel().loop().settings());
    w.onEscapeFirst = [&p] { return p.core.panel().loop().stop(); };
    p.config.setInputLister([] {
        std::vector<TvovPlConfig_f::InputChoice> choices;
#ifndef _WIN32
        std::vector<InputSource> sources;
        std::string defaultName, error;
        if (listInputSources(sources, defaultName, error))
            for (const InputSource& s : sources)
                choices.push_back(
                    {QString::fromStdString(s.name), QString::fromStdString(s.description)});
#endif
        return choices;
    });
    p.config.onClosed = [&p] {
        p.takeWiring->setSettings(p.recordingSettings);
        p.runner->settingsChanged();
    };
    p.takeWiring->saveSettings = [&p](const svk::takes::RecordingSettings& s) {
        p.recordingSettings = s;
        p.config.showRecordingSettings(s);
        try {
            p.config.saveRecordingConf();
        } catch (const std::exception& e) {
            p.window.reportError(QString::fromUtf8(e.what()));
        }
    };

    // The session: start-up on the first paint, saving on close.
    p.host = std::make_unique<WindowHost>(w, p.core, r, p.config, p.news, p.notice);
    p.host->settingsLoaded = [&p] {
        p.takeWiring->setSettings(p.recordingSettings);
        const bool notes = readDrillNotes(*p.store);
        const QSignalBlocker quiet(p.window.mnDrillNotes);
        p.window.mnDrillNotes->setChecked(notes);
        p.runner->setDrillNotes(notes);
    };
    const QString appDir = QCoreApplication::applicationDirPath();
    p.session = std::make_unique<Session>(*p.store, *p.host, programLessonFolder(appDir),
                                          perUserLessonFolder(), systemClock(),
                                          [&p] { return p.random.uniformReal(); });
    const QString cmdLineFile = options.lessonFile.isEmpty()
                                    ? QString()
                                    : QFileInfo(options.lessonFile).absoluteFilePath();
    const bool editFirst = options.edit;
    w.onFirstPaint = [&p, cmdLineFile, editFirst] {
        p.mark("firstPaint");
        // The history opens at the event loop's next turn: once the start-up
        // below has asked for the first sound, or within the start notice's
        // own loop, so its check of the whole file never comes before the
        // sound nor waits for the notice to close.
        QTimer::singleShot(0, p.history.get(), [&p] { p.history->open(); });
        p.session->firstPaint(cmdLineFile);
        p.mark("session");
        // The hidden controls are made on idle turns after that, so the first
        // unfolding of the panel and the first look at the settings are quick.
        QTimer::singleShot(0, &p.window, [&p] {
            p.window.ensureElementPanel();
            QTimer::singleShot(0, &p.config, [&p] { p.config.ensureControls(); });
        });
        if (editFirst) p.openEditor(cmdLineFile);
    };
    w.onCloseQuery = [&p] {
        p.history->leaveReview(); // the learner's own place is the one saved
        return p.session->FormCloseQuery(p.window.abortClose);
    };

    // 編集 -> 教材を編集: the editor opens on the lesson being drilled.
    w.onEditLesson = [&p] { p.openEditor(p.core.LoadedFlnm); };

    // File -> make a lesson from a recording: the dialog works beside the
    // window and opens the new lesson the way File -> Load does.
// Dropped files: lessons alone open as File -> Load does; anything else
// opens the dialog with the files filled in.
#ifdef SVK_WITH_RECORDINGS
    w.onRecordingLesson = [&p] {
        if (!p.recording) {
            p.recording = std::make_unique<RecordingLessonDialog>(perUserLessonFolder(), &p.window);
            p.recording->onLessonReady = [&p](const QString& path) { p.core.loadLessonFile(path); };
        }
        p.recording->show();
        p.recording->raise();
        p.recording->activateWindow();
    };
    w.onFilesDropped = [&p](const QStringList& paths) {
        const ImportFiles files = sortImportFiles(paths);
        if (!files.lessons.isEmpty() && files.lessons.size() == paths.size())
            return p.core.loadLessonFile(files.lessons.front());
        p.window.onRecordingLesson();
        p.recording->addFiles(paths);
    };
#else
    w.mnRecordingLesson->setVisible(false);
    w.onFilesDropped = [&p](const QStringList& paths) {
        if (paths.front().endsWith(QStringLiteral(".svk"), Qt::CaseInsensitive))
            p.core.loadLessonFile(paths.front());
    };
#endif
}

PlayerApp::~PlayerApp() {
    // No completion may reach the drill once it is gone, nor a take its session.
    p_->takeWiring.reset();
    p_->runner.reset();
    p_->player.woClose();
}

void PlayerApp::show() {
    // The size and place of the last close; restoreGeometry keeps the window
    // on a screen that is there now and never below its least size.
    const QString place = readWindowPlace(*p_->store);
    if (!place.isEmpty()) p_->window.restoreGeometry(QByteArray::fromBase64(place.toLatin1()));
    p_->window.show();
    p_->mark("show");
}

void PlayerApp::setPlayObserver(std::function<void()> observer) {
    p_->port.onPlay = std::move(observer);
}

TWavOut& PlayerApp::window() { return p_->window; }
TvovPlConfig_f& PlayerApp::settingsDialog() {
    p_->config.ensureControls();
    return p_->config;
}
TVersionDialog_f& PlayerApp::versionDialog() { return p_->version; }
Tf_wait& PlayerApp::noticeDialog() { return p_->notice; }
Tf_svk_cm& PlayerApp::annotationWindow() { return p_->annotation; }
Tf_cm& PlayerApp::newsWindow() { return p_->news; }
TPlayerCore& PlayerApp::core() { return p_->core; }
LessonRunner& PlayerApp::runner() { return *p_->runner; }
Session& PlayerApp::session() { return *p_->session; }
TWaveOutPl& PlayerApp::soundPlayer() { return p_->player; }
SettingsStore& PlayerApp::store() { return *p_->store; }
HistoryWiring& PlayerApp::history() { return *p_->history; }
TakesWiring& PlayerApp::takes() { return *p_->takeWiring; }
void PlayerApp::setCompareView(std::function<void(svk::takes::CompareInput)> show) {
    p_->takeWiring->offerCompare = show;
    p_->takeWiring->showCompare = std::move(show);
}

} // namespace svk
