// Soak: thousands of random presses of the main window's buttons on every
// cluster of the demo lesson, sounds completing at random moments, in a
// fixed-seed order. After every press the drill must be in a defined state,
// no press may raise an error, and memory must not grow.
#include "app/PlayerApp.h"
#include "audio/StandInDevice.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PlayerCore.h"
#include "model/Cp932.h"
#include "runner/LessonRunner.h"
#include "runner/ManualPlayer.h"
#include "settings/SettingsDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <random>
#include <set>

#if defined(__has_include)
#if __has_include(<sanitizer/allocator_interface.h>) && defined(__SANITIZE_ADDRESS__)
#include <sanitizer/allocator_interface.h>
#define SVK_HEAP_BYTES() __sanitizer_get_current_allocated_bytes()
#endif
#endif
#ifndef SVK_HEAP_BYTES
#include <malloc.h>
#define SVK_HEAP_BYTES() mallinfo2().uordblks
#endif

namespace {

TEST(Soak, RandomPressesOnEveryCluster) {
    // The player as the program builds it, with a port whose sounds end when
    // the test says so, a fixed seed and a store of its own.
    QTemporaryDir dir;
    svk::AppOptions options;
    options.audio = "null";
    options.newsHost = options.homeHost = QStringLiteral("127.0.0.1:9");
    options.storePath = dir.filePath("store.json");
    svk::ManualPlayer port;
    svk::PlayerApp::Seams seams;
    seams.device = std::make_unique<svk::StandInDevice>();
    seams.player = &port;
    seams.randomSeed = 12345;
    svk::PlayerApp app(options, std::move(seams));
    TWavOut& w = app.window();
    w.ensureElementPanel(); // the panel's buttons are pressed too
    TPlayerCore& core = app.core();
    svk::LessonRunner& runner = app.runner();
    TvovPlConfig_f& settings = app.settingsDialog();
    QStringList errors;
    w.onReportError = [&](const QString& m) { errors << m; };
    port.onDone = [&](int32_t flags) { runner.lsnSoundDone(flags); };
    app.core().pickLessonFile = [] { return QString(); }; // the dialog is not part of the soak

    core.loadLessonFile(QStringLiteral(SVK_DEMO_LESSON));
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    TDorBase& m = core.model();
    ASSERT_GT(m.LsnClstCt, 0);

    // Every caption the buttons may show: the drill's own and the Yes/No ones.
    std::set<QString> okCaptions{"Load",   "Start", "Continue", "Guide",      "Question",
                                 "Answer", "OK",    "Next",     "Back To Top"};
    std::set<QString> notCaptions{"", "Not", "Load"};
    for (const TLesson& l : m.LsnClst) {
        okCaptions.insert(QString::fromStdString(svk::cp932ToUtf8(l.YnYstr)));
        notCaptions.insert(QString::fromStdString(svk::cp932ToUtf8(l.YnNstr)));
    }
    const QRegularExpression position(R"(^(-|\s*\d+ ?/ ?\d+)$)");

    const std::vector<QPushButton*> buttons = {
        w.btVPok,     w.btVPok,    w.btVPok,     w.btVPnot,    w.btVPnot,         w.btSkL,
        w.btSkH,      w.btAllBack, w.btElmPrev,  w.btElmNext,  w.btVPprevSection, w.btVPnextSection,
        w.btSnNoInc,  w.btSnNoDec, w.btSnNoPlay, w.btClNoInc,  w.btPhNoDec,       w.btCoNoInc,
        w.btWdNoPlay, w.btEOverUp, w.btEOverDw,  w.btEOverPlay};
    std::mt19937 rng(20261215);
    const int total = 5000;
    const int perCluster = total / m.LsnClstCt + 1;
    size_t heapAt1000 = 0;
    int press = 0;
    for (int c = 0; c < m.LsnClstCt && press < total; ++c) {
        runner.lsnClstChanged(c);
        for (int k = 0; k < perCluster && press < total; ++k, ++press) {
            if (press % 500 == 0) // alternate ordered and random drills
            if (press % 500 == 0) { // alternate ordered and random drills, set through the dialog
                ((press / 500) % 3 == 2 ? settings.rbRndQ : settings.rbOrdQ)->setChecked(true);
                settings.done(QDialog::Accepted);
            }
            buttons[rng() % buttons.size()]->click();
            // Sounds end at random moments: some chains run out, some are cut.
            while (port.playing() && rng() % 4 != 0)
                port.completeNext();

            ASSERT_TRUE(errors.isEmpty())
                << "press " << press << ": " << errors.join('\n').toStdString();
            ASSERT_GE(static_cast<int>(runner.step()), 0);
            ASSERT_LE(static_cast<int>(runner.step()), 7);
            ASSERT_GE(m.LsnNw, 0) << "press " << press;
            ASSERT_LT(m.LsnNw, m.LsnCt) << "press " << press;
            ASSERT_TRUE(okCaptions.count(w.btVPok->text())) << w.btVPok->text().toStdString();
            ASSERT_TRUE(notCaptions.count(w.btVPnot->text())) << w.btVPnot->text().toStdString();
            ASSERT_TRUE(position.match(w.lbLessonNo->text()).hasMatch())
                << w.lbLessonNo->text().toStdString();
            if (press == 1000) heapAt1000 = SVK_HEAP_BYTES();
        }
    }
    ASSERT_EQ(press, total);
    QApplication::processEvents();
    const size_t heapAtEnd = SVK_HEAP_BYTES();
    // The two mix buffers hold at most a couple of sentences of sound.
    EXPECT_LT(double(heapAtEnd), double(heapAt1000) + 8.0 * 1024 * 1024)
        << heapAt1000 << " -> " << heapAtEnd;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
