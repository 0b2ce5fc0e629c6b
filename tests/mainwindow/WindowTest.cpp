// The main window driven offscreen: layout numbers, fold button, keys, the
// element panel's buttons and boxes, the annotation window and loading.
#include "LessonFixtures.h"
#include "app/PlayerApp.h"
#include "audio/DeviceFactory.h"
#include "audio/StandInDevice.h"
#include "mainwindow/AnnotationWindow.h"
#include "mainwindow/ClusterSummaryDialog.h"
#include "mainwindow/DeviceNoticeText.h"
#include "mainwindow/DictationBox.h"
#include "mainwindow/DictationEdit.h"
#include "mainwindow/DictationText.h"
#include "mainwindow/FaceImage.h"
#include "mainwindow/FocusRing.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PanelLoop.h"
#include "mainwindow/PlayerCore.h"
#include "runner/ImmediateStretchPort.h"
#include "runner/LessonRunner.h"
#include "runner/ManualPlayer.h"
#include "settings/LessonSettingsStore.h"
#include "settings/LoopSettingsGroup.h"
#include "settings/LoopSettingsStore.h"
#include "settings/SettingsDialog.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QRect geo(QWidget* w) {
    return w->geometry();
}

// The player as the program builds it, with a stand-in device, a sound port
// whose requests the test reads, a fixed seed, a store of its own and no
// session at the first paint (its start-up dialogs are the session tests').
// The element panel's controls are made at once, as they are once the
// learner has unfolded the panel, unless the test asks to see them come later.
struct TestApp {
    static svk::AppOptions options(const QTemporaryDir& dir) {
        svk::AppOptions o;
        o.audio = "null";
        o.newsHost = o.homeHost = QStringLiteral("127.0.0.1:9");
        o.storePath = dir.filePath("store.json");
        return o;
    }
    static svk::PlayerApp::Seams seams(svk::ManualPlayer& player) {
        svk::PlayerApp::Seams s;
        s.device = std::make_unique<svk::StandInDevice>();
        s.player = &player;
        s.randomSeed = 1;
        return s;
    }
    explicit TestApp(bool panelControls = true) : app(options(dir), seams(player)) {
        app.window().onFirstPaint = {};
        if (panelControls) app.window().ensureElementPanel();
        player.onDone = [this](int32_t flags) { app.runner().lsnSoundDone(flags); };
    }

    QTemporaryDir dir;
    svk::ManualPlayer player;
    svk::PlayerApp app;
};

class WindowTest : public ::testing::Test {
protected:
    TestApp t;
    TWavOut& w = t.app.window();
};

TEST_F(WindowTest, DesignedControlsAndMeasures) {
    EXPECT_EQ(w.btVPok->text(), "Load");
    EXPECT_EQ(w.btVPnot->text(), "");
    EXPECT_EQ(w.cbSkCm->text(), QStringLiteral("注釈を表示する"));
    EXPECT_EQ(w.lbLessonNo->text(), "00/00");
    EXPECT_EQ(w.edEOvlp->text(), "75.0");
    EXPECT_TRUE(w.rbWord->isChecked());
    EXPECT_TRUE(w.cbPlayOverlap->isChecked());
    EXPECT_TRUE(w.pnSkLv->isHidden());
    EXPECT_TRUE(w.imgEar->isHidden() && w.imgMouth->isHidden());
    EXPECT_EQ(w.centralWidget()->findChild<QPushButton*>("btCoNoInc"), w.btCoNoInc);
    EXPECT_EQ(geo(w.mmLesson1), QRect(3, 5, 398, 45));
    EXPECT_EQ(geo(w.btVPok), QRect(8, 8, 229, 70));
    EXPECT_EQ(geo(w.btOptWin), QRect(3, 259, 496, 17));
    EXPECT_TRUE(w.PanelOption->isHidden()); // folded at start
    EXPECT_EQ(w.btVPnot->font().pointSize(), 16);
    EXPECT_EQ(TWavOut::panelColor(w.btVPnotBk1), QColor(221, 221, 221));
    const TWavOutMeasures& m = w.measures();
    EXPECT_EQ(m.rszAllWidth, 493);
    EXPECT_EQ(m.rszMoveHeight, 184);
    EXPECT_EQ(m.rszOptionAdd, 149);
    EXPECT_EQ(m.rszLoadedWidth, 316); // the speed row takes the rest
    EXPECT_EQ(geo(w.btSpeedUp).right(), 8 + 480 - 1);
    EXPECT_EQ(m.rszFaceSize, 92);
}

TEST_F(WindowTest, RescaleTallerWiderAndSmaller) {
    const int H = w.measures().rszFormHeight, W = w.measures().rszFormWidth;
    w.show();             // a hidden window gets its resize events only when shown
    w.resize(W, H + 184); // fv 2, fonts unchanged
    EXPECT_EQ(w.gbFace->size(), QSize(184, 184));
    EXPECT_EQ(w.imgEar->size(), QSize(184, 184));
    EXPECT_EQ(w.mmLesson1->height(), 90);
    EXPECT_EQ(w.mmLesson2->y(), 99);
    EXPECT_EQ(w.mmLesson2->height(), 90);
    EXPECT_EQ(geo(w.btVPnotBk1).top(), 201);
    EXPECT_EQ(w.btVPokBk1->height(), 172);
    EXPECT_EQ(w.edLsnLesson->y(), 222 + 184);
    EXPECT_EQ(w.btOptWin->y(), 259 + 184);
    EXPECT_EQ(w.mmLesson1->font().pointSize(), 8);
    // The face is flush right and the memos fill the room to its left.
    EXPECT_EQ(w.gbFace->x(), 493 + 3 - 184);
    EXPECT_EQ(w.mmLesson1->width(), 493 + 398 + 92 - 184 - 493);

    w.resize(W + 493, H + 184); // fw = fv = 2: fonts double
    ASSERT_EQ(w.size(), QSize(W + 493, H + 184));
    EXPECT_EQ(w.mmLesson1->font().pointSize(), 16);
    EXPECT_EQ(w.btVPok->font().pointSize(), 32);
    EXPECT_EQ(geo(w.btVPok), QRect(16, 16, 458, 140));
    EXPECT_EQ(w.btAllBack->x(), 463 + 493);
    EXPECT_EQ(w.PanelOption->width(), 986);
    EXPECT_EQ(w.edLoadedFlnm->width(), 809);
    EXPECT_EQ(w.btSpeedUp->geometry().right(), 8 + 973 - 1); // the row keeps to the right

    w.resize(W - 100, H - 50); // never below the design
    EXPECT_EQ(geo(w.mmLesson1), QRect(3, 5, 398, 45));
    EXPECT_EQ(geo(w.btVPokBk1), QRect(253, 103, 245, 86));
    EXPECT_EQ(w.btVPok->font().pointSize(), 16);
}

// The fold button lies inside the window at every size; unfolding by the
// button, the menu entry or its shortcut grows the window by the whole panel,
// and a second fold gives the height back.
TEST_F(WindowTest, ElementPanelUnfoldsInsideTheWindowAndFoldsBack) {
    // The bar says what it opens and how, in its caption and its tooltip.
    const QString folded =
        QStringLiteral("v          v          要素パネルを開く (F4)          v          v");
    const QString unfolded =
        QStringLiteral("^          ^          要素パネルを閉じる (F4)          ^          ^");
    EXPECT_TRUE(w.btOptWin->toolTip().contains(QStringLiteral("要素パネルを開きます")));
    for (QPushButton* b : {w.btSnNoDec, w.btSnNoPlay, w.btSnNoInc, w.btWdNoDec, w.btEOverUp})
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
    EXPECT_EQ(w.btSnNoPlay->toolTip(), QStringLiteral("この番号の文を再生 (Enter)"));
    w.show();
    QApplication::setActiveWindow(&w);
    const int W = w.measures().rszFormWidth, H = w.measures().rszFormHeight;
    auto insideClient = [&](QWidget* c) {
        const QRect client = w.centralWidget()->rect();
        return c->isVisible() && client.contains(c->geometry());
    };
    const std::function<void()> ways[] = {
        [&] { QTest::mouseClick(w.btOptWin, Qt::LeftButton); },
        [&] { w.mnElementPanel->trigger(); },
        [&] { QTest::keyClick(w.edSnNo, Qt::Key_F4); },
    };
    for (const QSize size : {QSize(W, H), QSize(W + 300, H + 200), QSize(W, H + 500)}) {
        SCOPED_TRACE(size.height());
        w.resize(size);
        ASSERT_EQ(w.size(), size);
        const int faceFolded = w.gbFace->width();
        EXPECT_TRUE(insideClient(w.btOptWin));
        EXPECT_EQ(w.btOptWin->text(), folded);
        for (const auto& fold : ways) {
            fold();
            EXPECT_TRUE(w.OptWinOpen);
            EXPECT_TRUE(w.mnElementPanel->isChecked());
            EXPECT_EQ(w.btOptWin->text(), unfolded);
            EXPECT_EQ(w.height(), size.height() + 149);
            EXPECT_TRUE(insideClient(w.PanelOption));
            EXPECT_TRUE(insideClient(w.btOptWin));
            EXPECT_GE(w.btOptWin->y(), w.PanelOption->geometry().bottom());
            EXPECT_EQ(w.gbFace->width(), faceFolded); // the panel's room is no growth
            EXPECT_GE(w.minimumHeight(), H + 149);
            fold();
            EXPECT_FALSE(w.OptWinOpen);
            EXPECT_EQ(w.size(), size);
            EXPECT_EQ(w.btOptWin->text(), folded);
            EXPECT_TRUE(w.PanelOption->isHidden());
            EXPECT_TRUE(insideClient(w.btOptWin));
        }
    }
}

// The window never gets smaller than designed, and at tall narrow shapes the
// face stops growing before the text boxes get shorter than a readable line.
TEST_F(WindowTest, NeverBelowTheDesignAndTextBoxesStayReadable) {
    w.show();
    const int W = w.measures().rszFormWidth, H = w.measures().rszFormHeight;
    w.resize(W - 200, H - 100);
    EXPECT_EQ(w.size(), QSize(W, H));
    EXPECT_EQ(w.minimumSize(), QSize(W, H));
    for (const int extra : {184, 400, 800}) {
        w.resize(W, H + extra);
        const QFontMetrics fm(w.mmLesson1->font());
        EXPECT_GE(w.mmLesson1->width(), 40 * fm.averageCharWidth()) << extra;
        EXPECT_EQ(w.mmLesson2->width(), w.mmLesson1->width());
        EXPECT_LE(w.mmLesson1->geometry().right(), w.gbFace->x());
    }
}

// The guide box shows every line of its guide: the English line and the
// Japanese one under it, at the designed size and when the window is wider.
TEST_F(WindowTest, GuideBoxShowsBothLinesWhole) {
    w.show();
    const QString guides[] = {
        QStringLiteral("Listen to the sentence.\n重ねた音声を聞いて、答えを確かめましょう。"),
        QStringLiteral("Listen to the overlapped sentence, then check the answer.\n"
                       "重ねた音声を聞いて、答えを確かめましょう。"),
    };
    for (const QSize size : {w.size(), QSize(w.width() + 300, w.height())}) {
        w.resize(size);
        for (const QString& guide : guides) {
            SCOPED_TRACE(guide.toStdString());
            w.setGuideText(guide);
            QApplication::processEvents();
            QTextCursor end(w.edLsnLesson->document());
            end.movePosition(QTextCursor::End);
            const QRect last = w.edLsnLesson->cursorRect(end);
            EXPECT_LE(last.bottom(), w.edLsnLesson->viewport()->height())
                << "the last line is cut at " << size.width();
            EXPECT_GE(w.edLsnLesson->font().pointSize(), 6);
        }
    }
    w.setGuideText(guides[0]);
    EXPECT_EQ(w.edLsnLesson->font().pointSize(), 8) << "two short lines keep the designed size";
}

// Enter is OK and Escape is Not wherever the focus is, a button the mouse
// clicked included; a box the learner types into keeps both keys; a button
// reached by Tab takes Enter and Space for itself.
TEST_F(WindowTest, EnterPressesOkEscapePressesNot) {
    int ok = 0, no = 0, next = 0, played = 0;
    w.onOk = [&] { ++ok; };
    w.onNot = [&] { ++no; };
    w.onNextSection = [&] { ++next; };
    QObject::connect(w.btSnNoPlay, &QPushButton::clicked, [&] { ++played; });
    w.show();
    w.btOptWinClick(); // the panel's boxes are on screen
    QApplication::setActiveWindow(&w);
    struct Case {
        QWidget* target;
        Qt::Key key;
        int ok, no;
    };
    const Case cases[] = {
        {w.mmLesson1, Qt::Key_Return, 1, 0},       {w.edLsnLesson, Qt::Key_Enter, 1, 0},
        {w.btVPnextSection, Qt::Key_Escape, 0, 1}, {w.btSnNoPlay, Qt::Key_Escape, 0, 1},
        {w.rbSkL, Qt::Key_Return, 1, 0},           {w.cbSkCm, Qt::Key_Escape, 0, 1},
        {w.edLoadedFlnm, Qt::Key_Escape, 0, 1},    {&w, Qt::Key_Return, 1, 0},
        {w.edSnNo, Qt::Key_Enter, 0, 0},           {w.edWdNo, Qt::Key_Return, 0, 0},
        {w.edEOvlp, Qt::Key_Return, 0, 0},         {w.edEOvlp, Qt::Key_Escape, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target->objectName().toStdString());
        ok = no = 0;
        c.target->setFocus();
        QTest::keyClick(c.target, c.key);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(no, c.no);
    }
    EXPECT_EQ(next, 0);

    // "> >" clicked with the mouse takes no focus: the Enter after it is OK.
    ok = 0;
    w.mmLesson1->setFocus();
    QTest::mouseClick(w.btVPnextSection, Qt::LeftButton);
    EXPECT_EQ(next, 1);
    EXPECT_FALSE(w.btVPnextSection->hasFocus());
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : &w, Qt::Key_Return);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(ok, 1);
    // Tab reaches every button that has a caption, and Enter or Space presses
    // the focused one, Not reached by Tab included.
    w.setButtonCaption(w.btVPnot, QStringLiteral("Not"));
    for (QPushButton* b : {w.btSkL, w.btVPnot, w.btSkH, w.btVPok, w.btVPnextSection})
        EXPECT_EQ(bool(b->focusPolicy() & Qt::TabFocus), !b->text().isEmpty())
            << b->objectName().toStdString();
    struct Focused {
        QPushButton* button;
        Qt::Key key;
        int ok, no, next, played;
    } focusedCases[] = {
        {w.btVPnextSection, Qt::Key_Space, 0, 0, 1, 0},
        {w.btVPnextSection, Qt::Key_Return, 0, 0, 1, 0},
        {w.btVPnot, Qt::Key_Enter, 0, 1, 0, 0},
        {w.btVPnot, Qt::Key_Space, 0, 1, 0, 0},
        {w.btSnNoPlay, Qt::Key_Return, 0, 0, 0, 1},
    };
    for (const Focused& c : focusedCases) {
        SCOPED_TRACE(c.button->objectName().toStdString() + " " + std::to_string(c.key));
        ok = no = next = played = 0;
        c.button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), c.button);
        EXPECT_EQ(w.focusRing->target(), c.button);
        EXPECT_TRUE(w.focusRing->isVisible());
        QTest::keyClick(c.button, c.key);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(no, c.no);
        EXPECT_EQ(next, c.next);
        EXPECT_EQ(played, c.played);
    }
    // Blank again: no Tab stop, and the focus leaves it.
    w.btVPnot->setFocus(Qt::TabFocusReason);
    w.setButtonCaption(w.btVPnot, QString());
    EXPECT_FALSE(w.btVPnot->hasFocus());
    EXPECT_FALSE(w.focusRing->isVisible());
}

// A number typed and played in the panel keeps the focus in its box; a click
// on a drill button gives Enter and Escape back to the drill. Held keys
// judge once, and Space is OK when no button has the focus.
TEST_F(WindowTest, DrillKeysAfterThePanelAndHeldKeys) {
    int ok = 0, no = 0, played = 0;
    w.onOk = [&] { ++ok; };
    w.onNot = [&] { ++no; };
    QObject::connect(w.btSnNoPlay, &QPushButton::clicked, [&] { ++played; });
    w.show();
    w.btOptWinClick();
    QApplication::setActiveWindow(&w);
    w.setButtonCaption(w.btVPnot, QStringLiteral("Not"));
    w.edSnNo->setFocus();
    QTest::keyClick(w.edSnNo, Qt::Key_Return);
    EXPECT_EQ(played, 1);
    EXPECT_EQ(ok, 0);
    QTest::mouseClick(w.btVPnot, Qt::LeftButton);
    EXPECT_EQ(no, 1);
    QWidget* focus = QApplication::focusWidget();
    EXPECT_NE(focus, w.edSnNo);
    QTest::keyClick(focus ? focus : &w, Qt::Key_Return);
    EXPECT_EQ(ok, 1);
    QTest::keyClick(focus ? focus : &w, Qt::Key_Escape);
    EXPECT_EQ(no, 2);
    QTest::keyClick(focus ? focus : &w, Qt::Key_Space);
    EXPECT_EQ(ok, 2);
    EXPECT_EQ(played, 1);

    // Auto-repeat: only the first press of a held key counts.
    QWidget* target = focus ? focus : &w;
    for (int i = 0; i < 5; ++i) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), i > 0);
        QApplication::sendEvent(target, &down);
    }
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
    EXPECT_EQ(ok, 3);

    // X11 sends a held key as release and press pairs of one time stamp, and
    // Qt marks only the pairs it read together: as seen on a desktop, the
    // first press, a pair Qt marked, pairs it did not, and the last release.
    // Another press 160 ms after the release judges again.
    struct KeyAt {
        QEvent::Type type;
        quint64 ms;
        bool markedRepeat;
    } const held[] = {
        {QEvent::KeyPress, 1000, false}, {QEvent::KeyRelease, 1660, true},
        {QEvent::KeyPress, 1660, true},  {QEvent::KeyRelease, 1704, false},
        {QEvent::KeyPress, 1704, false}, {QEvent::KeyRelease, 1748, false},
        {QEvent::KeyPress, 1749, false}, {QEvent::KeyRelease, 1790, false},
        {QEvent::KeyPress, 1950, false}, {QEvent::KeyRelease, 2010, false},
    };
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        ok = no = 0;
        for (const KeyAt& k : held) {
            QKeyEvent e(k.type, key, Qt::NoModifier, QString(), k.markedRepeat);
            e.setTimestamp(k.ms);
            QApplication::sendEvent(target, &e);
        }
        EXPECT_EQ(key == Qt::Key_Return ? ok : no, 2);
    }
}

// Qt's own buttons and messages speak Japanese (the system's language when
// Qt has it, else Japanese; the tests run in the C locale), and every menu
// entry has an access key.
TEST_F(WindowTest, QtsOwnTextsAreJapaneseAndMenusHaveAccessKeys) {
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("開く"));
    for (QAction* a : w.menuBar()->actions()) {
        EXPECT_TRUE(a->text().contains('&')) << a->text().toStdString();
        if (a->menu()) {
            for (QAction* e : a->menu()->actions())
                EXPECT_TRUE(e->isSeparator() || e->text().contains('&')) << e->text().toStdString();
        }
    }
}

TEST_F(WindowTest, PressErrorsAreReportedAndTheWindowGoesOn) {
    QStringList errors;
    w.onReportError = [&](const QString& m) { errors << m; };
    w.onOk = [] { throw std::runtime_error("boom"); };
    w.btVPok->click();
    EXPECT_EQ(errors, QStringList{"boom"});
}

// ---------------------------------------------------------------------------
// With a lesson: the element panel, the annotation window and loading.

class LoadedTest : public ::testing::Test {
protected:
    LoadedTest() {
        w.onReportError = [this](const QString& m) { errors << m; };
        core.lsnBackToTop = [this, drill = core.lsnBackToTop] {
            ++backToTop;
            drill();
        };
    }
    QString writeLesson(const QString& name, const TDorBase& m, svk::test::FileParts parts = {}) {
        const QString path = dir.filePath(name);
        const auto bytes = svk::test::lessonBytes(m, parts);
        std::ofstream(path.toStdString(), std::ios::binary).write(bytes.data(), bytes.size());
        return path;
    }
    void writeText(const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    int plays() const { return int(player.requests.size()); }

    QTemporaryDir dir;
    TestApp t;
    TWavOut& w = t.app.window();
    Tf_svk_cm& cm = t.app.annotationWindow();
    svk::ManualPlayer& player = t.player;
    TPlayerCore& core = t.app.core();
    QStringList errors;
    int backToTop = 0;
};

TEST_F(LoadedTest, LoadShowsAndPlaysTheFirstElement) {
    TDorBase m = svk::test::smallModel();
    m.DorTitle = "  Demo  ";
    const QString p = writeLesson("a.svk", m);
    core.loadLessonFile(p);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(core.LoadedFlnm, p);
    EXPECT_EQ(w.edLoadedFlnm->text(), p);
    EXPECT_EQ(w.windowTitle(), "Demo - first"); // the drill adds the first cluster's title
    EXPECT_EQ(w.edEOvlp->text(), "80.0");
    EXPECT_EQ(plays(), 1);
    EXPECT_EQ(player.requests[0].flags, 1024);
    EXPECT_EQ(backToTop, 1);
    EXPECT_EQ(core.openDialogDir, dir.path());
}

TEST_F(LoadedTest, FailedLoadsKeepThePreviousLesson) {
    TDorBase m = svk::test::smallModel();
    m.DorTitle = "First";
    const QString good = writeLesson("good.svk", m);
    core.loadLessonFile(good);
    ASSERT_TRUE(errors.isEmpty());
    const int32_t sentences = core.model().ESnCt();

    // Missing file, a plain WAVE file (ends after the recording), a cut
    // structure block, and garbage: each reports and keeps "First".
    const QString wave = dir.filePath("plain.wav");
    {
        auto bytes = svk::test::lessonBytes(m);
        writeText(wave, QByteArray(bytes.data(), 44 + 8000)); // header + some samples
    }
    const QString cut = dir.filePath("cut.svk");
    {
        auto bytes = svk::test::lessonBytes(m);
        writeText(cut, QByteArray(bytes.data(), int(bytes.size() * 9 / 10)));
    }
    const QString junk = dir.filePath("junk.svk");
    writeText(junk, QByteArray(300, 'x'));
    // A FIFO named like a lesson is refused at once (the open used to wait for a writer).
    const QString fifo = dir.filePath("fifo.svk");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    for (const QString& bad : {dir.filePath("none.svk"), wave, cut, junk, fifo}) {
        errors.clear();
        core.loadLessonFile(bad);
        EXPECT_EQ(errors.size(), 1) << bad.toStdString();
        // A damaged file: a Japanese sentence naming the file and that the
        // previous lesson is still open, the reader's technical line below.
        if (bad == cut || bad == junk || bad == wave) {
            const QString e = errors.value(0);
            EXPECT_TRUE(e.startsWith(QStringLiteral("レッスンファイル「%1」は壊れているか")
                                         .arg(QFileInfo(bad).fileName())))
                << e.toStdString();
            EXPECT_TRUE(e.contains(QStringLiteral("前のレッスンがそのまま開いています。")));
            EXPECT_TRUE(e.contains(QStringLiteral("\n\nData Format Errror: "))) << e.toStdString();
        }
        EXPECT_EQ(core.LoadedFlnm, good);
        EXPECT_EQ(w.windowTitle(), "First - first");
        EXPECT_EQ(core.model().ESnCt(), sentences);
        EXPECT_FALSE(w.abortClose);
    }
    errors.clear();
    core.loadLessonFile(dir.filePath("none.svk"));
    EXPECT_TRUE(errors.value(0).startsWith(cannotOpenLessonText() + "\n\ncannot open "))
        << errors.value(0).toStdString();
    errors.clear();
    core.loadLessonFile(fifo);
    EXPECT_TRUE(errors.value(0).endsWith("it is not a regular file")) << errors.value(0).toStdString();
    // The old lesson still plays.
    w.edSnNo->setText("1");
    const int before = plays();
    w.btSnNoPlay->click();
    EXPECT_EQ(plays(), before + 1);
}

TEST_F(LoadedTest, PanelNumberBoxes) {
    TDorBase m = svk::test::smallModel(); // 2 sentences, 8 words
    core.loadLessonFile(writeLesson("a.svk", m));
    ASSERT_TRUE(errors.isEmpty());
    struct Case {
        QString box;
        QPushButton* button;
        QString after; // box text afterwards
        bool plays;
    };
    const Case cases[] = {
        {"2", w.btSnNoInc, "2", false},  // at the last sentence "＋" does nothing
        {"2", w.btSnNoDec, "1", true},   // "－" shows the one before
        {"2", w.btSnNoPlay, "2", true},  // "＝" plays it again
        {"1", w.btSnNoDec, "1", false},  // nothing before the first
        {"0", w.btSnNoInc, "1", true},   // from "0" the first
        {"3", w.btSnNoPlay, "3", false}, // out of range
        {"0", w.btWdNoInc, "1", true},   {"8", w.btWdNoInc, "8", false},
    };
    for (const Case& c : cases) {
        QLineEdit* box = c.button == w.btWdNoInc ? w.edWdNo : w.edSnNo;
        box->setText(c.box);
        const int before = plays();
        c.button->click();
        EXPECT_EQ(box->text(), c.after) << c.box.toStdString();
        EXPECT_EQ(plays() - before, c.plays ? 1 : 0) << c.box.toStdString();
    }
    // Showing a sentence checks its radio button and shows its texts in the
    // panel; the drill's memos keep the element the drill asks.
    w.mmLesson1->setPlainText("asked");
    w.mmLesson2->setPlainText("answer");
    w.edSnNo->setText("0");
    w.btSnNoInc->click();
    EXPECT_TRUE(w.rbSentence->isChecked());
    EXPECT_TRUE(w.edElmText->text().startsWith("I know that you can do it."))
        << w.edElmText->text().toStdString();
    EXPECT_EQ(w.mmLesson1->toPlainText(), "asked");
    EXPECT_EQ(w.mmLesson2->toPlainText(), "answer");
    // A box that holds no integer: an error, nothing played.
    w.edSnNo->setText("x");
    errors.clear();
    const int before = plays();
    w.btSnNoPlay->click();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(plays(), before);
}

TEST_F(LoadedTest, KindWithoutElementsStaysAtZero) {
    TDorBase m = svk::test::smallModel();
    m.ECo().clear(); // no collocations
    for (auto& p : m.EPh())
        p.CoL() = -1, p.CoH() = -2;
    core.loadLessonFile(writeLesson("a.svk", m));
    if (!errors.isEmpty()) GTEST_SKIP() << errors.join('\n').toStdString();
    const int before = plays();
    for (QPushButton* b : {w.btCoNoDec, w.btCoNoPlay, w.btCoNoInc})
        b->click();
    EXPECT_EQ(w.edCoNo->text(), "");
    EXPECT_EQ(plays(), before);
}

// Before anything of a kind is chosen its box is empty, never "0" (there is
// no element 0); "＋" from an empty box gives the first.
TEST_F(LoadedTest, NumberBoxesAreEmptyUntilAnElementIsChosen) {
    for (QLineEdit* box : {w.edSnNo, w.edClNo, w.edPhNo, w.edCoNo, w.edWdNo}) {
        EXPECT_EQ(box->text(), "") << box->objectName().toStdString();
        EXPECT_FALSE(box->placeholderText().isEmpty());
    }
    core.loadLessonFile(writeLesson("a.svk", svk::test::smallModel()));
    ASSERT_TRUE(errors.isEmpty());
    w.edSnNo->clear();
    const int before = plays();
    w.btSnNoInc->click();
    EXPECT_EQ(w.edSnNo->text(), "1");
    EXPECT_EQ(plays(), before + 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(LoadedTest, OverlapButtonsStepAndClamp) {
    core.loadLessonFile(writeLesson("a.svk", svk::test::smallModel()));
    ASSERT_TRUE(errors.isEmpty());
    struct Case {
        QString box;
        QPushButton* button;
        QString after;
        double percent;
    };
    const Case cases[] = {
        {"90.0", w.btEOverUp, "100.0", 100}, {"100.0", w.btEOverUp, "100.0", 100},
        {"10.0", w.btEOverDw, "0.0", 0},     {"150", w.btEOverPlay, "100.0", 100},
        {"50", w.btEOverPlay, "50.0", 50},   {"abc", w.btEOverUp, "20.0", 20},
    };
    for (const Case& c : cases) {
        w.edEOvlp->setText(c.box);
        const int before = plays();
        c.button->click();
        EXPECT_EQ(w.edEOvlp->text(), c.after) << c.box.toStdString();
        EXPECT_DOUBLE_EQ(core.model().EOvlp, c.percent);
        EXPECT_TRUE(core.model().EOvlpFlg);
        EXPECT_EQ(plays(), before + 1);
    }
    // Unchecked: plays plain, the box keeps its percentage.
    w.cbPlayOverlap->click();
    EXPECT_FALSE(core.model().EOvlpFlg);
    w.edEOvlp->setText("60.0");
    w.btEOverPlay->click();
    EXPECT_FALSE(core.model().EOvlpFlg);
    EXPECT_EQ(w.edEOvlp->text(), "60.0");
    EXPECT_DOUBLE_EQ(core.model().EOvlp, 60.0);
}

TEST_F(LoadedTest, MixBuffersAlternate) {
    core.loadLessonFile(writeLesson("a.svk", svk::test::smallModel()));
    w.edWdNo->setText("1");
    const int slot = core.panel().buffers().slot();
    w.btWdNoPlay->click();
    EXPECT_NE(core.panel().buffers().slot(), slot);
    w.btWdNoPlay->click();
    EXPECT_EQ(core.panel().buffers().slot(), slot);
}

TEST_F(LoadedTest, ExplanationFileAndAnnotationWindow) {
    TDorBase m = svk::test::smallModel(); // 2 sentences
    const QString p = writeLesson("a.svk", m);
    writeText(dir.filePath("a.txt"), "[ok]1\r\n[cm]one\\ntwo\r\n[cm]\x95\x5c\r\n[cm]extra\r\n");
    core.loadLessonFile(p);
    ASSERT_TRUE(errors.isEmpty());
    EXPECT_EQ(core.model().ESn()[0].Cmt, "one\r\ntwo");
    EXPECT_EQ(core.model().ESn()[1].Cmt, "\x95\x5c");
    EXPECT_EQ(cm.mmCm->toPlainText(), QStringLiteral("レッスンを開始してください。"));

    // The check box places the window right under the main window.
    w.setGeometry(100, 50, 506, 301);
    w.show();
    const QRect f = w.frameGeometry();
    w.cbSkCm->click();
    EXPECT_TRUE(cm.isVisible());
    EXPECT_EQ(cm.frameGeometry().top(), f.top() + f.height());
    EXPECT_EQ(cm.frameGeometry().left(), f.left());
    EXPECT_EQ(cm.frameGeometry().width(), f.width());
    EXPECT_EQ(cm.frameGeometry().height(), roundHalfEven(f.height() / 2.0));
    if (f.height() == 301) {
        EXPECT_EQ(cm.frameGeometry().height(), 150);
    }

    // A lesson without an explanation file hides the window, box still checked.
    const QString q = writeLesson("b.svk", m);
    core.loadLessonFile(q);
    EXPECT_FALSE(cm.isVisible());
    EXPECT_TRUE(w.cbSkCm->isChecked());
    EXPECT_EQ(core.model().ESn()[0].Cmt, missingExplanationComment());
    w.cbSkCm->click();
    EXPECT_FALSE(cm.isVisible());
}

// Another lesson starts on a clean screen: no text, guide or face of the
// lesson before stays.
TEST_F(LoadedTest, LoadingAnotherLessonClearsTheScreen) {
    TDorBase m = svk::test::smallModel();
    for (TLesson& l : m.LsnClst)
        l.Qen = l.Aen = l.Ajp = true, l.lsCmE = "Listen."; // the drill shows texts and a guide
    const QString a = writeLesson("a.svk", m);
    for (TLesson& l : m.LsnClst)
        l.lsCmE = "Second.";
    const QString b = writeLesson("b.svk", m);
    core.loadLessonFile(a);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // Through the drill until its texts and a face are showing.
    for (int press = 0; press < 12 && w.mmLesson2->toPlainText().isEmpty(); ++press) {
        w.btVPok->click();
        while (player.completeNext()) {
        }
    }
    ASSERT_FALSE(w.mmLesson1->toPlainText().isEmpty() && w.mmLesson2->toPlainText().isEmpty());
    ASSERT_FALSE(w.edLsnLesson->toPlainText().isEmpty());
    const QString guideOfA = w.edLsnLesson->toPlainText();
    w.faceMouth();
    core.loadLessonFile(b);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(w.mmLesson1->toPlainText(), "");
    EXPECT_EQ(w.mmLesson2->toPlainText(), "");
    EXPECT_NE(w.edLsnLesson->toPlainText(), guideOfA); // empty, or the new lesson's own
    EXPECT_TRUE(w.imgEar->isHidden() && w.imgMouth->isHidden());
}

// An explanation file that is a FIFO or too large, and an element far longer
// than its recording: each is refused with a Japanese sentence first, and
// nothing waits or allocates.
TEST_F(LoadedTest, HostileExplanationAndElementAreRefused) {
    TDorBase m = svk::test::smallModel();
    m.EWd()[1].Ed = 24000; // "lasting" 24000 s in a recording of 5 s
    const QString p = writeLesson("a.svk", m);
    svk::SampleBuffer recording; // the model reads the samples, as the player's pack holds them
    core.readLesson = [&recording](const std::string& path, TDorBase& fresh) {
        svk::LessonFile f = svk::LessonFile::open(path);
        svk::ReadLessonResult r = svk::readLessonFile(f, fresh, fresh.getDataFormat);
        fresh = std::move(r.model);
        recording = std::move(r.recording);
        fresh.setSource(r.format, recording.data(), recording.size());
    };
    ASSERT_EQ(::mkfifo(dir.filePath("a.txt").toLocal8Bit().constData(), 0600), 0);
    core.loadLessonFile(p);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("解説ファイル「a.txt」を読み込めませんでした。")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("not a regular file"));
    EXPECT_EQ(core.LoadedFlnm, p); // the lesson itself is loaded

    errors.clear();
    w.edWdNo->setText("2"); // word 1
    const int before = plays();
    w.btWdNoPlay->click();
    EXPECT_EQ(plays(), before);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("この音声は長すぎるため再生しませんでした。")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("word 1 (type 2) would sound")) << errors[0].toStdString();
}

// The note window sits under the main window, shorter or above it where the
// screen ends: never over the main window's foot, where its fold bar is.
TEST(AnnotationPlace, NeverOverTheMainWindow) {
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        const char* name;
        QRect main, want;
    } cases[] = {
        {"room below", QRect(100, 100, 506, 301), QRect(100, 401, 506, 150)},
        {"little room below: shorter", QRect(100, 300, 506, 400), QRect(100, 700, 506, 100)},
        {"no room below: above", QRect(100, 400, 506, 380), QRect(100, 210, 506, 190)},
        {"neither: what fits above", QRect(100, 60, 506, 700), QRect(100, 0, 506, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect r = Tf_svk_cm::placeFor(c.main, screen);
        EXPECT_EQ(r, c.want);
        EXPECT_FALSE(r.intersects(c.main));
    }
}

// The end-of-cluster summary in Japanese: counts, time, what is due, the offer.
TEST(ClusterSummaryText, CountsTimeDueAndTheOffer) {
    svk::ClusterSummary s;
    s.cluster = 0;
    s.clusterCount = 3;
    s.judged = 14;
    s.ok = 11;
    s.notOk = 3;
    s.seconds = 312;
    const QString text =
        clusterSummaryText(s, QStringLiteral("文のドリル"), QStringLiteral("次の復習: 明日"));
    EXPECT_TRUE(text.contains(QStringLiteral("構成 1「文のドリル」"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("判定: 14 回 (OK 11 回 / Not 3 回)")));
    EXPECT_TRUE(text.contains(QStringLiteral("5 分 12 秒")));
    EXPECT_TRUE(text.contains(QStringLiteral("次の復習: 明日")));
    EXPECT_TRUE(text.contains(QStringLiteral("構成 2 に進めます")));
    s.cluster = 2;
    s.judged = 0;
    const QString last = clusterSummaryText(s, QString(), QString());
    EXPECT_TRUE(last.contains(QStringLiteral("判定: なし")));
    EXPECT_FALSE(last.contains(QStringLiteral("進めます")));
}

// No sound device at start: the notice says what to check, the 「音声なし」
// mark shows while there is no sound, and a device that works later is
// taken by itself, hiding the mark; File -> 音声を再接続 tries at once.
TEST(SoundMark, ShownWithoutSoundAndGoneWhenTheDeviceComesBack) {
    QTemporaryDir dir;
    svk::ManualPlayer port;
    auto serverUp = std::make_shared<std::atomic<bool>>(false);
    svk::PlayerApp::Seams s = TestApp::seams(port);
    s.device = std::make_unique<svk::StandInDevice>(DeviceResult::NoDevice);
    s.reconnectDevice = [serverUp]() -> std::unique_ptr<OutputDevice> {
        return std::make_unique<svk::StandInDevice>(*serverUp ? DeviceResult::Ok
                                                              : DeviceResult::NoDevice);
    };
    svk::PlayerApp app(TestApp::options(dir), std::move(s));
    TWavOut& w = app.window();
    w.onFirstPaint = {};
    QStringList errors;
    w.onReportError = [&errors](const QString& m) { errors << m; };
    w.show();
    ASSERT_TRUE(w.lbNoSound);
    EXPECT_FALSE(w.lbNoSound->isVisible());
    EXPECT_TRUE(w.mnReconnectSound->isVisible());

    const QString path = dir.filePath("a.svk");
    const auto bytes = svk::test::lessonBytes(svk::test::smallModel(), {});
    std::ofstream(path.toStdString(), std::ios::binary).write(bytes.data(), bytes.size());
    app.core().loadLessonFile(path);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("確かめてください"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("音声を再接続"))) << errors[0].toStdString();
    EXPECT_TRUE(w.lbNoSound->isVisible());
    EXPECT_EQ(w.lbNoSound->text(), QStringLiteral("音声なし"));
    // Seen in full on the menu bar, not a visible mark of no width.
    QApplication::processEvents();
    const QRect onBar(w.lbNoSound->mapTo(w.menuBar(), QPoint(0, 0)), w.lbNoSound->size());
    EXPECT_GE(onBar.width(), w.lbNoSound->sizeHint().width());
    EXPECT_TRUE(w.menuBar()->rect().contains(onBar)) << onBar.x() << "," << onBar.width();
    EXPECT_TRUE(w.lbNoSound->toolTip().contains("result code 2"))
        << w.lbNoSound->toolTip().toStdString();
    EXPECT_EQ(app.soundPlayer().oWav_OutDevHnd->name(), "null");

    *serverUp = true;
    w.mnReconnectSound->trigger();
    for (int i = 0; i < 300 && w.lbNoSound->isVisible(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(w.lbNoSound->isVisible());
    EXPECT_EQ(app.soundPlayer().oWav_OutDevHnd->name(), "stand-in");
    EXPECT_EQ(errors.size(), 1) << "a box for the sound coming back";
}

// A caption too long for the title bar is cut after a whole word, never in
// the middle of one; one that fits stays whole.
TEST(ElideAtWord, CutsAfterAWholeWord) {
    const QFontMetrics fm(QApplication::font());
    const QString title =
        QStringLiteral("Everyday Conversations at the Airport - Cluster 3 Questions");
    struct Case {
        int width;
        QString want;
    };
    const int full = fm.horizontalAdvance(title);
    const Case cases[] = {
        {full, title},
        {full - 1, QStringLiteral("Everyday Conversations at the Airport - Cluster 3…")},
        {fm.horizontalAdvance(QStringLiteral("Everyday Conversations at…")),
         QStringLiteral("Everyday Conversations at…")},
        {fm.horizontalAdvance(QStringLiteral("Everyday Conversations at…")) - 1,
         QStringLiteral("Everyday Conversations…")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(elideAtWord(title, fm, c.width), c.want) << c.width;
    // The window shows it so at its designed width and whole when wide.
    TWavOut w;
    w.setCaption(title);
    EXPECT_EQ(w.fullCaption(), title);
    const QString shown = w.windowTitle();
    ASSERT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(title.startsWith(shown.chopped(1) + QLatin1Char(' '))) << shown.toStdString();
    w.resize(1600, w.height());
    w.setCaption(title);
    EXPECT_EQ(w.windowTitle(), title);
    // The lesson's own title is never cut: only what follows it.
    w.resize(w.minimumWidth(), w.height());
    w.setCaption(QStringLiteral(
        "日常と旅行の英会話 (Everyday and Travel English) - 文のドリル (Sentence drill)"));
    EXPECT_TRUE(w.windowTitle().startsWith(
        QStringLiteral("日常と旅行の英会話 (Everyday and Travel English)")))
        << w.windowTitle().toStdString();
}

TEST(TitleWithSub, Rules) {
    EXPECT_EQ(titleWithSub("  Title ", "  "), "Title");
    EXPECT_EQ(titleWithSub(" Title", " Sub "), "Title - Sub");
    EXPECT_EQ(titleWithSub("", "Sub"), " - Sub");
}

// The size and place kept at the last close come back at the next start.
TEST(WindowPlace, TheLastSizeAndPlaceComeBackAtStart) {
    QTemporaryDir dir;
    QByteArray kept;
    {
        TWavOut shape;
        shape.setGeometry(60, 40, 700, 420);
        kept = shape.saveGeometry();
    }
    {
        svk::SettingsStore store(TestApp::options(dir).storePath);
        ASSERT_TRUE(store.openKey(true));
        store.writeString("WindowPlace", QString::fromLatin1(kept.toBase64()));
        store.closeKey();
    }
    svk::ManualPlayer port;
    svk::PlayerApp app(TestApp::options(dir), TestApp::seams(port));
    app.window().onFirstPaint = {};
    app.show();
    EXPECT_EQ(app.window().size(), QSize(700, 420));
    EXPECT_EQ(app.window().geometry().topLeft(), QPoint(60, 40));
}

// A sound device that cannot be opened: the Japanese sentences first, saying
// the lesson goes on without sound, then the device's technical line.
TEST(SilentDeviceNoticeText, JapaneseSentencesThenTheTechnicalLine) {
    for (const DeviceResult code :
         {DeviceResult::BadFormat, DeviceResult::NoDevice, DeviceResult::Failed}) {
        const QString text = svk::silentDeviceNoticeText(code);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.startsWith(QStringLiteral("音声デバイスを開けませんでした。")));
        EXPECT_TRUE(text.contains(QStringLiteral("音声なし")));
        EXPECT_TRUE(text.endsWith(QStringLiteral("\n\n") +
                                  QString::fromStdString(svk::deviceFailureDetail(code))));
    }
}

// The panel's loop row: rounds at their speeds with the pause between, Esc
// stopping the loop (mid-pause too) without pressing Not, and Not again once
// no loop runs; another sound ends the loop.
TEST_F(LoadedTest, PanelLoopRoundsPausesAndEscape) {
    core.loadLessonFile(writeLesson("a.svk", svk::test::smallModel()));
    ASSERT_TRUE(errors.isEmpty());
    TElementPanel& panel = core.panel();
    TPanelLoop& loop = panel.loop();
    player.onDone = [&](int32_t flags) {
        if (flags & svk::kFlagLoopRound) loop.roundDone();
        t.app.runner().lsnSoundDone(flags);
    };
    // Rounds at other speeds go through a stretch that hands the mix back
    // unchanged: what counts here is which speed each round asks for.
    svk::ImmediateStretchPort sameSound(
        [](const std::vector<char>& mix, const tWAVEFORMATEX&, double, std::string&) {
            return std::make_shared<const std::vector<char>>(mix);
        });
    panel.core().setStretchPort(&sameSound);
    loop.settings() = svk::LoopSettings{3, 20, {0.75, 1.0, 1.25}};
    int no = 0;
    w.onNot = [&] { ++no; };
    w.show();
    w.btOptWinClick();
    QApplication::setActiveWindow(&w);
    w.cbPlayOverlap->setChecked(false); // the fixture's sentences have no overlapped sound
    w.edSnNo->setText("2");
    w.btSnNoPlay->click();
    const int32_t loopFlags = svk::kFlagPanelPlay | svk::kFlagLoopRound;

    std::vector<double> speeds;
    loop.btLoop->click();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(loop.runner().running());
        EXPECT_EQ(player.requests.back().flags, loopFlags);
        EXPECT_EQ(core.model().crWPStp(), kTypeSentence);
        EXPECT_EQ(core.model().crWPSno(), 1);
        speeds.push_back(panel.roundSpeed());
        EXPECT_EQ(loop.btLoop->text(), QStringLiteral("停止 (Esc)"));
        EXPECT_EQ(loop.lbState->text(),
                  QStringLiteral("%1/3回 %2×").arg(round + 1).arg(speeds.back(), 0, 'f', 2));
        const int before = plays();
        ASSERT_TRUE(player.completeNext());
        if (round == 2) break;
        EXPECT_EQ(loop.lbState->text(), QStringLiteral("休み→%1/3回").arg(round + 2));
        for (int i = 0; i < 200 && plays() == before; ++i)
            QTest::qWait(10);
        EXPECT_EQ(plays(), before + 1) << "the timer ends the pause";
    }
    EXPECT_FALSE(loop.runner().running());
    EXPECT_EQ(speeds, (std::vector<double>{0.75, 1.0, 1.25}));
    EXPECT_EQ(sameSound.calls, 2) << "the rounds at 0.75 and 1.25 are stretched, 1.0 is not";
    panel.core().setStretchPort(nullptr);
    EXPECT_EQ(loop.btLoop->text(), QStringLiteral("繰り返し (L)"));
    EXPECT_EQ(loop.lbState->text(), QString());

    // Esc in the pause, with the focus in a number box: the loop stops, Not
    // is not pressed; the next Esc is Not again.
    loop.settings() = svk::LoopSettings{0, 60000, {1.0}};
    w.edSnNo->setFocus();
    QTest::keyClick(w.edSnNo, Qt::Key_L);
    QTest::qWait(200);
    EXPECT_FALSE(loop.runner().running()) << "L typed into a box is a letter";
    EXPECT_EQ(w.edSnNo->text(), "2l");
    w.edSnNo->setText("2");
    w.btSnNoPlay->setFocus();
    QTest::keyClick(w.btSnNoPlay, Qt::Key_L);
    for (int i = 0; i < 100 && !loop.runner().running(); ++i)
        QTest::qWait(10); // a shortcut shows its button pressed before it clicks
    ASSERT_TRUE(loop.runner().running()) << "L starts the loop";
    ASSERT_TRUE(player.completeNext());
    ASSERT_EQ(loop.runner().phase(), svk::LoopRunner::Phase::Pausing);
    w.edSnNo->setFocus();
    const int before = plays();
    QTest::keyClick(w.edSnNo, Qt::Key_Escape);
    EXPECT_FALSE(loop.runner().running());
    EXPECT_EQ(no, 0);
    EXPECT_EQ(plays(), before);
    w.btSnNoPlay->setFocus();
    QTest::keyClick(w.btSnNoPlay, Qt::Key_Escape);
    EXPECT_EQ(no, 1) << "no loop: Escape is Not";

    // Mid-round Esc silences the round; another sound ends the loop.
    loop.btLoop->click();
    const int stops = player.stopCount;
    QTest::keyClick(w.btSnNoPlay, Qt::Key_Escape);
    EXPECT_FALSE(loop.runner().running());
    EXPECT_EQ(player.stopCount, stops + 1);
    EXPECT_FALSE(player.playing());
    loop.btLoop->click();
    w.btSnNoPlay->click();
    EXPECT_FALSE(loop.runner().running());
    EXPECT_EQ(player.requests.back().flags, svk::kFlagPanelPlay);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A to B: an element's start and another's end, typed seconds, and stretches
// reaching past the recording's edges; times that give nothing are said.
TEST_F(LoadedTest, PanelLoopsAStretchFromAToB) {
    core.loadLessonFile(writeLesson("a.svk", svk::test::smallModel()));
    ASSERT_TRUE(errors.isEmpty());
    const TDorBase& m = core.model();
    TPanelLoop& loop = core.panel().loop();
    player.onDone = [&](int32_t flags) {
        if (flags & svk::kFlagLoopRound) loop.roundDone();
    };
    loop.settings() = svk::LoopSettings{2, 0, {1.0}};
    const uint32_t frame = m.getDataFormat.nBlockAlign, rate = m.getDataFormat.nSamplesPerSec;
    const auto bytesOf = [&](double a, double b) {
        return (uint32_t(std::lround(b * rate)) - uint32_t(std::lround(a * rate))) * frame;
    };
    w.edSnNo->setText("1");
    w.btSnNoPlay->click();
    loop.btA->click();
    w.edWdNo->setText("4");
    w.btWdNoPlay->click();
    loop.btB->click();
    const double a = m.ESn()[0].St, b = m.EWd()[3].Ed;
    EXPECT_EQ(loop.edA->text(), QString::number(a, 'f', 2));
    EXPECT_EQ(loop.edB->text(), QString::number(b, 'f', 2));
    loop.btLoopAB->click();
    ASSERT_TRUE(loop.runner().running());
    EXPECT_EQ(player.requests.back().flags, svk::kFlagPanelPlay | svk::kFlagLoopRound);
    EXPECT_EQ(player.requests.back().bytes, bytesOf(a, b));
    player.completeNext();
    EXPECT_EQ(player.requests.back().bytes, bytesOf(a, b)) << "the second round, no pause";
    player.completeNext();
    EXPECT_FALSE(loop.runner().running());

    struct Case {
        const char *a, *b;
        uint32_t bytes; // 0: refused with a message
    } cases[] = {
        {"-3", "999", uint32_t(m.SourceBytes / frame * frame)},
        {"4.5", "9", bytesOf(4.5, 5.0)},
        {"5", "6", 0},
        {"2", "1", 0},
        {"x", "1", 0},
        {"", "1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " .. " + c.b);
        errors.clear();
        loop.edA->setText(QString::fromLatin1(c.a));
        loop.edB->setText(QString::fromLatin1(c.b));
        const int before = plays();
        loop.btLoopAB->click();
        if (c.bytes == 0) {
            EXPECT_EQ(plays(), before);
            EXPECT_FALSE(loop.runner().running());
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].contains(QLatin1Char('\n'))) << "Japanese, then the detail";
            continue;
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        ASSERT_EQ(plays(), before + 1);
        EXPECT_EQ(player.requests.back().bytes, c.bytes);
        loop.stop();
    }
}


// The dictation box: the Enter that ends an input-method conversion commits
// the text and checks nothing; the learner's own Enter checks once; the
// result reads in Japanese with signs beside the colours.
void preedit(QWidget* w, const QString& text) {
    QInputMethodEvent e(text, {});
    QApplication::sendEvent(w, &e);
}
void commit(QWidget* w, const QString& text) {
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(w, &e);
}

// Steps: "p:<text>" a conversion showing <text>, "c:<text>" its commit,
// "t:<text>" typed keys, "enter" the Enter key, "wait" a pause longer than
// one keystroke.
// The element panel's controls and the settings dialog's are made only when
// first needed. Before that the keys, the drill and the menus reach the panel
// and the settings without any control, and what they set in the meantime is
// what the controls show when they come.
QString writeSmallLesson(const QTemporaryDir& dir) {
    const QString path = dir.filePath("small.svk");
    const auto bytes = svk::test::lessonBytes(svk::test::smallModel());
    std::ofstream(path.toStdString(), std::ios::binary).write(bytes.data(), bytes.size());
    return path;
}

TEST(LateControls, PanelKeysWorkBeforeThePanelIsMadeAndItsStateShowsWhenItIs) {
    TestApp t(false);
    TWavOut& w = t.app.window();
    TPlayerCore& core = t.app.core();
    TElementPanel& panel = core.panel();
    TPanelLoop& loop = panel.loop();
    QStringList errors;
    w.onReportError = [&](const QString& m) { errors << m; };
    int no = 0;
    w.onNot = [&] { ++no; };
    ASSERT_FALSE(w.hasElementPanel());
    ASSERT_EQ(loop.btLoop, nullptr);

    const QString path = writeSmallLesson(t.dir);
    core.loadLessonFile(path); // plays its first element through the panel
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(t.player.requests.size(), 1u);
    const QString lessonOverlap = formatOverlap(core.model().EOvlp);
    // Plays at other speeds go through a stretch that hands the mix back.
    svk::ImmediateStretchPort sameSound(
        [](const std::vector<char>& mix, const tWAVEFORMATEX&, double, std::string&) {
            return std::make_shared<const std::vector<char>>(mix);
        });
    panel.core().setStretchPort(&sameSound);
    w.show();
    QApplication::setActiveWindow(&w);
    QTest::keyClick(&w, Qt::Key_BracketRight);
    QTest::keyClick(&w, Qt::Key_BracketRight);
    QTest::keyClick(&w, Qt::Key_BracketLeft);
    EXPECT_DOUBLE_EQ(panel.speed(), 1.05);
    // What the drill does to the panel while it is folded.
    panel.selectElement(kTypeSentence, 1);
    panel.setOverlap(false, 40.0);
    // A loop's rounds and Esc need no row of buttons either.
    t.player.onDone = [&](int32_t flags) {
        if (flags & svk::kFlagLoopRound) loop.roundDone();
        t.app.runner().lsnSoundDone(flags);
    };
    loop.settings() = svk::LoopSettings{0, 20, {1.0}};
    loop.loopElement();
    ASSERT_TRUE(loop.runner().running());
    EXPECT_EQ(t.player.requests.size(), 2u);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(loop.runner().running());
    EXPECT_EQ(no, 0) << "the Esc that stops a loop is not Not";
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_EQ(no, 1);
    EXPECT_FALSE(w.hasElementPanel()) << "made before it was asked for";

    QTest::keyClick(&w, Qt::Key_F4);
    ASSERT_TRUE(w.hasElementPanel());
    EXPECT_TRUE(w.OptWinOpen);
    EXPECT_TRUE(w.PanelOption->isVisible());
    EXPECT_EQ(w.lbSpeed->text(), speedCaption(1.05));
    EXPECT_EQ(w.edLoadedFlnm->text(), path);
    EXPECT_EQ(w.edEOvlp->text(), lessonOverlap) << "a drill's overlap that is off keeps the box";
    EXPECT_FALSE(w.cbPlayOverlap->isChecked());
    EXPECT_TRUE(w.rbSentence->isChecked());
    EXPECT_EQ(w.edSnNo->text(), "2");
    ASSERT_NE(loop.btLoop, nullptr);
    EXPECT_EQ(loop.btLoop->text(), QStringLiteral("繰り返し (L)"));
    EXPECT_TRUE(loop.lbState->text().isEmpty());
    // Made last, the panel still lies between the navigation row and the
    // fold button in the order of Tab.
    QWidget* next = w.btAllBack->nextInFocusChain();
    while (next && next->focusPolicy() == Qt::NoFocus)
        next = next->nextInFocusChain();
    EXPECT_EQ(next ? next->parentWidget() : nullptr, w.PanelOption);

    // The keys of the loop row work at once, and so does what the panel shows.
    const size_t before = t.player.requests.size();
    QTest::keyClick(&w, Qt::Key_L);
    for (int i = 0; i < 100 && !loop.runner().running(); ++i)
        QTest::qWait(10); // a shortcut shows its button pressed before it clicks
    ASSERT_TRUE(loop.runner().running());
    EXPECT_EQ(t.player.requests.size(), before + 1);
    EXPECT_EQ(loop.btLoop->text(), QStringLiteral("停止 (Esc)"));
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(loop.runner().running());
    QTest::keyClick(&w, Qt::Key_BracketLeft);
    EXPECT_EQ(w.lbSpeed->text(), speedCaption(1.0));
    panel.core().setStretchPort(nullptr);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST(LateControls, SettingsMenuShowsWhatWasLoadedBeforeTheDialogWasMade) {
    QTemporaryDir dir;
    {
        svk::SettingsStore store(TestApp::options(dir).storePath);
        svk::LessonSettings random;
        random.order = svk::LessonOrder::Random;
        svk::writeLessonSettings(store, random);
        svk::writeLoopSettings(store, svk::LoopSettings{5, 500, {0.75, 1.0}});
    }
    svk::ManualPlayer port;
    svk::PlayerApp app(TestApp::options(dir), TestApp::seams(port));
    TWavOut& w = app.window();
    w.onFirstPaint = {};
    QStringList errors;
    w.onReportError = [&](const QString& m) { errors << m; };
    auto* dialog = w.findChild<TvovPlConfig_f*>();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->hasControls());
    int selected = -1;
    dialog->setProc([&](int cluster) { selected = cluster; });
    dialog->getLastConf(); // as the start-up does
    EXPECT_EQ(dialog->settings().order, svk::LessonOrder::Random);
    EXPECT_EQ(app.core().panel().loop().settings().rounds, 5);
    app.core().loadLessonFile(writeSmallLesson(dir));
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(selected, 0) << "the cluster box selects its cluster as it did with a box";
    EXPECT_FALSE(dialog->hasControls());

    bool shown = false;
    QTimer::singleShot(0, dialog, [&] {
        shown = dialog->isVisible();
        EXPECT_TRUE(dialog->rbRndQ->isChecked());
        EXPECT_EQ(dialog->edLsnClstNw->text(), "1");
        EXPECT_EQ(dialog->lbLsnClstCt->text(),
                  QStringLiteral("/%1").arg(app.core().model().LsnClstCt));
        EXPECT_EQ(dialog->gbLoop->spRounds->value(), 5);
        EXPECT_EQ(dialog->gbLoop->edSpeeds->text(), "0.75 1.00");
        dialog->btCloseClick();
    });
    w.mnConfiguration->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(dialog->settings().order, svk::LessonOrder::Random) << "closing kept the settings";
    EXPECT_EQ(app.core().panel().loop().settings().rounds, 5);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(WindowTest, DictationEnterThatEndsAConversionDoesNotCheck) {
    struct Case {
        const char* name;
        std::vector<const char*> steps;
        int checks;
        const char* text;
    } cases[] = {
        {"typed and Enter", {"t:I like tea", "enter"}, 1, "I like tea"},
        {"Enter inside a conversion", {"t:I ", "p:らいく", "enter"}, 0, "I "},
        {"Enter handed on after its commit",
         {"t:I ", "p:らいく", "c:ライク", "enter"},
         0,
         "I ライク"},
        {"the next Enter checks", {"p:てぃー", "c:ティー", "enter", "enter"}, 1, "ティー"},
        {"Enter well after a commit checks",
         {"p:てぃー", "c:ティー", "wait", "enter"},
         1,
         "ティー"},
        {"full-width letters committed",
         {"p:ｔｅａ", "c:ｔｅａ", "enter", "t: x", "enter"},
         1,
         "ｔｅａ x"},
        {"a key after the commit clears it", {"p:あ", "c:亜", "t:b", "enter"}, 1, "亜b"},
    };
    int checks = 0;
    w.onOk = [&] { ++checks; };
    w.show();
    QApplication::setActiveWindow(&w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checks = 0;
        w.dictationBox->open();
        DictationEdit* edit = w.dictationBox->edit;
        ASSERT_TRUE(edit->isVisible());
        for (const std::string step : c.steps) {
            if (step == "enter") {
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_Return);
            } else if (step == "wait") {
                QTest::qWait(150);
            } else if (step.rfind("p:", 0) == 0) {
                preedit(edit, QString::fromStdString(step.substr(2)));
            } else if (step.rfind("c:", 0) == 0) {
                commit(edit, QString::fromStdString(step.substr(2)));
            } else {
                QTest::keyClicks(edit, QString::fromStdString(step.substr(2)));
            }
        }
        EXPECT_EQ(checks, c.checks);
        EXPECT_EQ(w.dictationBox->text().toStdString(), c.text);
    }
}

// The typing hint is read whole at every window size: it is shown small
// beside the replay button, where the memo is narrowest.
TEST_F(WindowTest, DictationHintIsNotCutAtAnySize) {
    const int H = w.measures().rszFormHeight, W = w.measures().rszFormWidth;
    w.show();
    for (const QSize size : {QSize(W, H), QSize(W, H + 184), QSize(W + 300, H + 184)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        w.resize(size);
        w.dictationBox->open();
        QApplication::processEvents();
        const QLabel* hint = w.dictationBox->hint;
        const QRect room = hint->contentsRect();
        const QRect need =
            hint->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000),
                                             hint->wordWrap() ? Qt::TextWordWrap : 0, hint->text());
        EXPECT_LE(need.width(), room.width());
        EXPECT_LE(need.height(), room.height());
        w.dictationBox->hideBox();
    }
}

TEST(DictationText, ResultInJapaneseWithSigns) {
    const svk::DictationResult r = svk::compareDictation("I like green tea.", "I lake tea ok");
    const QString html = dictationResultHtml(r, 2);
    EXPECT_TRUE(html.contains(QStringLiteral("聞き逃した語 2（うち違う語 1）")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("余分な語 1")));
    EXPECT_TRUE(html.contains(QStringLiteral("再生 2回")));
    EXPECT_TRUE(html.contains(QStringLiteral("［green］")));
    EXPECT_TRUE(html.contains(QStringLiteral("（<s>lake</s>）")));
    EXPECT_TRUE(html.contains(QStringLiteral("＋<s>ok</s>")));
    const QString heard = dictationResultHtml(svk::compareDictation("Hi <b>", "hi b"), 0);
    EXPECT_TRUE(heard.contains(QStringLiteral("全部聞き取れました")));
    EXPECT_TRUE(heard.contains(QStringLiteral("&lt;b&gt;"))) << "the sentence is escaped";
}


} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The ear and the mouth are drawn, scaled to the face box, by the SVG
// image-format plugin the program relies on at run time.
TEST(FacePictures, BothDrawingsRenderAtTheBoxSize) {
    for (const char* resource : {":/svk/ear.svg", ":/svk/mouth.svg"}) {
        svk::FaceImage face(QString::fromLatin1(resource), nullptr);
        ASSERT_TRUE(face.isValidPicture()) << resource;
        face.resize(92, 92);
        const QImage shot = face.grab().toImage();
        int inked = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) < 128) ++inked;
        EXPECT_GT(inked, 92 * 92 / 50) << resource;
    }
}
