// The player's entry: reads the command line, overlaps the slow parts of the
// start-up with the building of the windows, builds the player (PlayerApp)
// and runs the event loop.
//
// saruvok [--audio=null] [--news-host HOST[:PORT]] [--home-host HOST[:PORT]] [LESSON.svk]
// SVK_STARTUP_TRACE=1 prints the time of each start-up step on stderr.
#include "app/AppStyle.h"
#include "app/CommandLine.h"
#include "app/PlayerApp.h"
#include "app/StartupTuning.h"
#include "audio/DeviceFactory.h"
#include "audio/LessonReadAhead.h"
#include "runtime/Module.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    svk::growHeapOnHugePages();

    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const svk::CommandLine cmd = svk::parseCommandLine(args);
    if (cmd.outcome != svk::CommandLine::Outcome::Run) {
        const bool help = cmd.outcome == svk::CommandLine::Outcome::Help;
        std::fputs(cmd.message.toLocal8Bit().constData(), help ? stdout : stderr);
        return help ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    const svk::AppOptions& opt = cmd.options;

    // Work for a second core while the windows are built: the sound server's
    // library, fontconfig's set-up, the lesson named on the command line, and
    // once the application object is up, Qt's image-format plugins (the
    // first image any widget reads makes Qt load them all).
    if (opt.audio != "null") svk::preloadSoundServerLibrary();
    std::optional<svk::LessonReadAhead> readAhead;
    if (!opt.lessonFile.isEmpty())
        readAhead.emplace(QFileInfo(opt.lessonFile).absoluteFilePath().toStdString());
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
    auto mark = [&sinceStart, trace](const char* what) {
        if (trace)
            std::fprintf(stderr, "startup %8.2f ms %s\n", double(sinceStart.nsecsElapsed()) / 1e6,
                         what);
    };
    QApplication app(argc, argv);
    mark("QApplication");
    QApplication::setStyle(new svk::AppStyle);
    {
        std::lock_guard lock(appMutex);
        appUp = true;
    }
    appCreated.notify_all();
    QApplication::setApplicationName(QStringLiteral("Saruvok"));
    QApplication::setOrganizationName(QStringLiteral("Zentorvik Soft"));
    fontsReady.get_future().wait();
    mark("fontconfig");

    int rc = 0;
    {
        svk::PlayerApp::Seams seams;
        seams.readAhead = readAhead ? &*readAhead : nullptr;
        seams.mark = mark;
        svk::PlayerApp player(opt, std::move(seams));
        if (opt.firstSoundProbe) {
            // For the start-up benchmark: report when the first sound is asked
            // for and leave at once (no dialogs, nothing saved).
            player.setPlayObserver([&sinceStart] {
                std::printf("first_sound_ms: %.3f\n", double(sinceStart.nsecsElapsed()) / 1e6);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        player.show();
        rc = app.exec();
    }
    // The windows are gone; what the modules' workers still do ends here,
    // while the application object their results are posted to still exists.
    svk::runtime::stopModuleWorkers();
    startupWorker.request_stop();
    startupWorker.join(); // long done; it must not outlive the application object
    return rc;
}
