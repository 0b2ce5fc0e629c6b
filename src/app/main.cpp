// The player's entry: builds the windows in their order (main window,
// settings dialog, version dialog, notice dialog, annotation window, news
// window), wires the drill, the player, the session and the menus together,
// and runs the event loop.
//
// saruvok [--audio=null] [--news-host HOST[:PORT]] [--home-host HOST[:PORT]] [LESSON.svk]
#include "app/AppStyle.h"
#include "audio/DeviceFactory.h"
#include "mainwindow/MainWindow.h"
#include "news/HelpMenu.h"
#include "audio/LessonLoad.h"
#include "audio/LessonReadAhead.h"
#include "runner/LessonRunner.h"
#include "mainwindow/PlayerCore.h"
#include "session/Session.h"
#include "settings/SettingsStore.h"
#include "app/StartupTuning.h"
#include "mainwindow/AnnotationWindow.h"
#include "audio/PcmPlayer.h"
#include "news/VersionDialog.h"
#include "mainwindow/MainWindowView.h"
#include "settings/SettingsDialog.h"
#include "news/NewsWindow.h"
#include "news/NoticeDialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

struct Options {
    std::string audio = "pulse";
    QString newsHost, homeHost, lessonFile;
    bool firstSoundProbe = false; // print the time of the first play request and quit
};

Options parseOptions(const QStringList& args) {
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a.startsWith("--audio=")) {
            o.audio = a.mid(8).toStdString();
        } else if ((a == "--news-host" || a == "--home-host") && i + 1 < args.size()) {
            (a == "--news-host" ? o.newsHost : o.homeHost) = args[++i];
        } else if (a.startsWith("--news-host=")) {
            o.newsHost = a.mid(12);
        } else if (a.startsWith("--home-host=")) {
            o.homeHost = a.mid(12);
        } else if (a == "--first-sound-probe") {
            o.firstSoundProbe = true;
        } else if (o.lessonFile.isEmpty() && !a.startsWith("--")) {
            o.lessonFile = a;
        }
    }
    return o;
}

// The drill's player port over the one TWaveOutPl.
class PlayerPort : public svk::RunnerPlayer {
public:
    explicit PlayerPort(TWaveOutPl& p) : p_(p) {}
    void SetOptionWav(const char* pC, uint32_t sz) override { p_.SetOptionWav(pC, sz); }
    void PlayOptionWav(int32_t woWriteCd, bool byProcFunc) override {
        if (onPlay) onPlay();
        p_.PlayOptionWav(woWriteCd, byProcFunc);
    }
    void woStop() override { p_.woStop(); }
    std::function<void()> onPlay;

private:
    TWaveOutPl& p_;
};

// The drill's mixer port over the model.
class ModelMixer : public svk::ElementMixer {
public:
    explicit ModelMixer(TDorBase& m) : m_(m) {}
    uint32_t MixCount(int32_t tp, int32_t no, bool fg, double ov, uint32_t ofs,
                      bool Mute) override {
        return m_.MixCount(tp, no, fg, ov, ofs, Mute);
    }
    uint32_t MixSet(int32_t tp, int32_t no, bool fg, double ov, char* pMix, uint32_t ofs,
                    bool Mute) override {
        return m_.MixSet(tp, no, fg, ov, pMix, ofs, Mute);
    }

private:
    TDorBase& m_;
};

// What the session asks of the main window.
class WindowHost : public svk::SessionHost {
public:
    WindowHost(TWavOut& w, TPlayerCore& core, svk::LessonRunner& runner, TvovPlConfig_f& config,
               Tf_cm& news, Tf_wait& notice)
        : w_(w), core_(core), runner_(runner), config_(config), news_(news), notice_(notice) {}

    // The fetch starts once the start-up in hand is over: it loads the network
    // module, which has no business before the lesson's first sound.
    void startNewsFetch() override {
        QTimer::singleShot(0, &news_, [news = &news_] { news->ReadHttpCM(); });
    }
    void loadSettings() override {
        config_.setProc([this](int nw) { runner_.lsnClstChanged(nw); });
        config_.getLastConf();
    }
    void loadLessonFile(const QString& path) override { core_.loadLessonFile(path); }
    QString loadedFileName() const override { return core_.LoadedFlnm; }
    int clusterCount() const override { return core_.model().LsnClstCt; }
    int lessonCount(int cluster) const override {
        const auto& info = core_.model().LsnClstInfoX;
        if (cluster < 0 || cluster >= int(info.size())) return 0;
        return info[size_t(cluster)].ed1 - info[size_t(cluster)].st;
    }
    int sentenceCount() const override { return core_.model().ESnCt; }
    svk::SessionPosition currentPosition() const override {
        return {core_.model().LsnClstNw, core_.model().LsnNw, runner_.rndSnNo};
    }
    void showLevel(char letter) override {
        (letter == 'L' ? w_.rbSkL : letter == 'H' ? w_.rbSkH : w_.rbSkM)->setChecked(true);
        runner_.sk2LvSv = letter == 'L' || letter == 'H' ? char16_t(letter) : u'M';
    }
    void restorePosition(const svk::SessionPosition& p) override {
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
    bool showNews(int seconds) override { return news_.ShowHttpCM(seconds); }
    void showCloseNotice(int count) override { notice_.showCount(count, false); }
    void reportError(const QString& message) override { w_.reportError(message); }

private:
    TWavOut& w_;
    TPlayerCore& core_;
    svk::LessonRunner& runner_;
    TvovPlConfig_f& config_;
    Tf_cm& news_;
    Tf_wait& notice_;
};

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    svk::growHeapOnHugePages();

    // Work for a second core while the windows are built: the sound server's
    // library, fontconfig's set-up, the lesson named on the command line, and
    // once the application object is up, Qt's image-format plugins (the
    // first image any widget reads makes Qt load them all).
    if (svk::audioKindFromArgs(argc, argv) != "null") svk::preloadSoundServerLibrary();
    std::optional<svk::LessonReadAhead> readAhead;
    {
        QStringList args;
        for (int i = 0; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        const QString lesson = parseOptions(args).lessonFile;
        if (!lesson.isEmpty())
            readAhead.emplace(QFileInfo(lesson).absoluteFilePath().toStdString());
    }
    std::promise<void> fontsReady;
    std::mutex appMutex;
    std::condition_variable_any appCreated;
    bool appUp = false;
    std::jthread startupWorker([&](std::stop_token stop) {
        svk::warmUpFontConfig();
        fontsReady.set_value();
        if (readAhead) readAhead->read();
        std::unique_lock lock(appMutex);
        if (appCreated.wait(lock, stop, [&] { return appUp; })) {
            lock.unlock();
            QImageReader::supportedImageFormats();
        }
    });
    const bool trace = std::getenv("SVK_STARTUP_TRACE") != nullptr;
    auto mark = [&](const char* what) {
        if (trace)
            std::fprintf(stderr, "startup %8.2f ms %s\n", double(sinceStart.nsecsElapsed()) / 1e6,
                         what);
    };
    QApplication app(argc, argv);
    QApplication::setStyle(new svk::AppStyle);
    {
        std::lock_guard lock(appMutex);
        appUp = true;
    }
    appCreated.notify_all();
    QApplication::setApplicationName(QStringLiteral("Saruvok"));
    QApplication::setOrganizationName(QStringLiteral("Zentorvik Soft"));
    const Options opt = parseOptions(QApplication::arguments());

    svk::SettingsStore store;
    const QString newsHost = opt.newsHost.isEmpty() ? store.newsHost() : opt.newsHost;
    const QString homeHost = opt.homeHost.isEmpty() ? store.homeHost() : opt.homeHost;
    fontsReady.get_future().wait();
    mark("app");

    // The windows, in their order; all but the main window stay hidden.
    TWavOut w;
    mark("TWavOut");
    TvovPlConfig_f config(&w);
    config.setStore(&store);
    mark("config");
    TVersionDialog_f version(&w);
    mark("version");
    Tf_wait notice(homeHost, &w);
    mark("notice");
    Tf_svk_cm annotation(&w);
    mark("annotation");
    Tf_cm news(newsHost, &w);
    mark("news");

    // The player, whose completions reach the drill on this thread.
    std::unique_ptr<svk::LessonRunner> runner;
    std::unique_ptr<OutputDevice> device;
    try {
        device = svk::makeOutputDevice(opt.audio);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "saruvok: %s; using the silent device\n", e.what());
        device = svk::makeOutputDevice("null");
    }
    TWaveOutPl player([&runner](int flags) { return runner ? runner->lsnSoundDone(flags) : 1; },
                      std::move(device));
    player.setPostToUi([&app](svk::UiTask task) {
        QMetaObject::invokeMethod(&app, std::move(task), Qt::QueuedConnection);
    });
    PlayerPort port(player);
    mark("player");
    svk::SampleBuffer announce; // the announcement audio of the loaded lesson

    TPlayerCore core(w, annotation, port);
    core.readLesson = [&](const std::string& path, TDorEdit& fresh) {
        try {
            mark("read lesson");
            if (auto read =
                    readAhead ? readAhead->take(path, fresh, player.getDataFormat()) : std::nullopt)
                svk::installLesson(std::move(*read), fresh, player, announce);
            else
                svk::loadLesson(path, fresh, player, announce);
            mark("lesson read");
        } catch (const svk::DeviceOpenError& e) {
            // The sound device refused: the lesson stays loaded, without sound.
            const std::string text = svk::useSilentDeviceAfter(e, player);
            w.reportError(QString::fromStdString(text));
        }
    };

    TWavOutView view(w, annotation);
    ModelMixer mixer(core.model());
    svk::StdRandom random(svk::StdRandom::clockSeed());
    runner = std::make_unique<svk::LessonRunner>(core.model(), view, config.settings(),
                                                 core.panel(), port, mixer, random);
    view.onClusterBox = [&config](const std::string& n, const std::string& c) {
        config.setClusterBox(n, c);
    };
    view.onOpenLessonByDialog = [&core] { core.openLessonByDialog(); };
    core.lsnBackToTop = [&] { runner->lessonLoaded(); };
    core.showLsnTitle = [&] { runner->showLsnTitle(); };
    config.setClusterSource([&] { return core.model().LsnClstCt; },
                            [&] { return core.model().LsnClstNw; });
    config.setErrorHandler([&w](const QString& m) { w.reportError(m); });

    svk::LessonRunner& r = *runner;
    w.onOk = [&r] { r.btVPokClick(); };
    w.onNot = [&r] { r.btVPnotClick(); };
    w.onAgainL = [&r] { r.btSkLClick(); };
    w.onAgainH = [&r] { r.btSkHClick(); };
    w.onAllBack = [&r] { r.btAllBackClick(); };
    w.onElmPrev = [&r] { r.btElmPrevClick(); };
    w.onElmNext = [&r] { r.btElmNextClick(); };
    w.onPrevSection = [&r] { r.btVPprevSectionClick(); };
    w.onNextSection = [&r] { r.btVPnextSectionClick(); };
    w.onConfiguration = [&config] { config.exec(); };

    svk::HelpMenu help(&news, &notice, &version, &w);
    w.onHelp = [&help] { help.showHelp(); };
    w.onHomePage = [&help] { help.openHomePage(); };
    w.onNotices = [&help] { help.showNews(); };
    w.onVersion = [&help] { help.showVersion(); };

    // The session: start-up on the first paint, saving on close.
    WindowHost host(w, core, r, config, news, notice);
    const QString appDir = QCoreApplication::applicationDirPath();
    svk::Session session(store, host, svk::programLessonFolder(appDir), svk::perUserLessonFolder(),
                         svk::systemClock(), [&random] { return random.uniformReal(); });
    const QString cmdLineFile =
        opt.lessonFile.isEmpty() ? QString() : QFileInfo(opt.lessonFile).absoluteFilePath();
    w.onFirstPaint = [&] {
        mark("firstPaint");
        session.firstPaint(cmdLineFile);
        mark("session");
        r.sk2LvSv = char16_t(session.sk2LvSv);
    };
    w.onCloseQuery = [&] {
        session.sk2LvSv = char(r.sk2LvSv);
        return session.FormCloseQuery(w.abortClose);
    };

    if (opt.firstSoundProbe) {
        // For the start-up benchmark: report when the first sound is asked
        // for and leave at once (no dialogs, nothing saved).
        port.onPlay = [&sinceStart] {
            std::printf("first_sound_ms: %.3f\n", double(sinceStart.nsecsElapsed()) / 1e6);
            std::fflush(stdout);
            std::_Exit(0);
        };
    }

    w.show();
    mark("show");
    const int rc = app.exec();
    startupWorker.request_stop();
    startupWorker.join(); // long done; it must not outlive the application object
    runner.reset();
    player.woClose();
    return rc;
}
