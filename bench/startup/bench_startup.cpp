// Start-up figure: wall time from launching the player on the demo lesson
// to its first play request, over the wall time from launching an empty Qt
// window to its first paint. Both are child processes of this run, on the
// offscreen platform, each the median of several launches.
//
// bench_startup            the benchmark
// bench_startup --empty    the empty window (a child of the benchmark)
// SVK_BENCH_PLAYER=PATH    times that player instead of the one built with it
//                          (an older build, for runs interleaved with this one)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class EmptyWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        std::printf("first_paint\n");
        std::fflush(stdout);
        std::_Exit(0);
    }
};

// Milliseconds from the start of `program` to the first line it prints;
// negative when it failed.
double launchToFirstLine(const QString& program, const QStringList& args,
                         const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted(10000)) return -1;
    while (!p.canReadLine()) {
        if (!p.waitForReadyRead(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    p.waitForFinished(10000);
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == "--empty") {
        QApplication app(argc, argv);
        EmptyWindow w;
        w.resize(506, 263);
        w.show();
        return app.exec();
    }
    QCoreApplication core(argc, argv);
    QTemporaryDir home; // a fresh user: no settings, no per-user lesson yet
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("ASAN_OPTIONS", "detect_leaks=0");

    const QString playerProgram = qEnvironmentVariableIsEmpty("SVK_BENCH_PLAYER")
                                      ? QStringLiteral(SVK_SARUVOK)
                                      : qEnvironmentVariable("SVK_BENCH_PLAYER");
    const int runs = 7;
    std::vector<double> player, empty;
    for (int i = 0; i < runs; ++i) {
        const double e =
            launchToFirstLine(QCoreApplication::applicationFilePath(), {"--empty"}, env);
        const double p = launchToFirstLine(playerProgram,
                                           {"--audio=null", "--news-host", "127.0.0.1:9",
                                            "--first-sound-probe", QStringLiteral(SVK_DEMO_LESSON)},
                                           env);
        if (e < 0 || p < 0) {
            std::fprintf(stderr, "bench_startup: a launch failed\n");
            return 1;
        }
        empty.push_back(e);
        player.push_back(p);
    }
    const double pm = median(player), em = median(empty);
    std::printf("startup to first sound: %.1f ms, empty window to first paint: %.1f ms\n", pm, em);
    std::printf("FIGURE startup_to_first_sound_ratio: %.2f\n", pm / em);
    return 0;
}
