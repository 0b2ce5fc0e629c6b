// The dictation box in the main window: the Enter that ends an input-method
// conversion commits the text and checks nothing; the learner's own Enter
// checks once; the result reads in Japanese with signs beside the colours.
#include "mainwindow/DictationBox.h"
#include "app/PlayerApp.h"
#include "audio/StandInDevice.h"
#include "mainwindow/DictationEdit.h"
#include "mainwindow/DictationText.h"
#include "mainwindow/MainWindow.h"
#include "runner/ManualPlayer.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds a whole PlayerApp for one test with a temporary store, the "null" audio choice and a
// StandInDevice; dir and player are declared before app, so both exist before app's constructor
// reads them through options(dir) and seams(player).
struct App {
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
        // A fixed seed makes whatever the app draws at random the same on every run.
        s.randomSeed = 1;
        return s;
    }
    // Emptying onFirstPaint means nothing the app set there runs when the window is shown below.
    App() : app(options(dir), seams(player)) { app.window().onFirstPaint = {}; }
    QTemporaryDir dir;
    svk::ManualPlayer player;
    svk::PlayerApp app;
};

// A QInputMethodEvent with preedit text and no attributes stands for an input method still
// converting: the text is shown in the edit but not committed.
void preedit(QWidget* w, const QString& text) {
    QInputMethodEvent e(text, {});
    QApplication::sendEvent(w, &e);
}
// An event carrying only a commit string ends the conversion and inserts its text, as an input
// method does when the learner confirms.
void commit(QWidget* w, const QString& text) {
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(w, &e);
}

// Steps: "p:<text>" a conversion showing <text>, "c:<text>" its commit,
// "t:<text>" typed keys, "enter" the Enter key, "wait" a pause longer than
// one keystroke.
TEST(DictationBox, EnterThatEndsAConversionDoesNotCheck) {
    // Each case has a name for the trace, its steps, how often onOk must fire, and the box's text
    // after the last step.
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
    // One app and window serve all cases; the box is reopened and the counter zeroed per case.
    App a;
    TWavOut& w = a.app.window();
    int checks = 0;
    w.onOk = [&] { ++checks; };
    w.show();
    // The window is made active so setFocus below can give the edit keyboard focus.
    QApplication::setActiveWindow(&w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checks = 0;
        w.dictationBox->open();
        DictationEdit* edit = w.dictationBox->edit;
        ASSERT_TRUE(edit->isVisible());
        // Each step is copied into a std::string so == and rfind compare text; comparing the const
        // char* directly would compare pointers.
        for (const std::string step : c.steps) {
            if (step == "enter") {
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_Return);
            } else if (step == "wait") {
                // 150 ms puts the Enter that follows outside the commit's reach: "Enter well after
                // a commit checks" expects one check.
                QTest::qWait(150);
            } else if (step.rfind("p:", 0) == 0) {
                preedit(edit, QString::fromStdString(step.substr(2)));
            } else if (step.rfind("c:", 0) == 0) {
                commit(edit, QString::fromStdString(step.substr(2)));
            } else {
                // Any other step is treated as "t:": its first two characters are dropped and the
                // rest is typed key by key.
                QTest::keyClicks(edit, QString::fromStdString(step.substr(2)));
            }
        }
        // For example, "Enter handed on after its commit" commits ライク and presses Enter at once,
        // which gives 0 checks and the text "I ライク".
        EXPECT_EQ(checks, c.checks);
        EXPECT_EQ(w.dictationBox->text().toStdString(), c.text);
    }
}

TEST(DictationBox, ResultInJapaneseWithSigns) {
    const svk::DictationResult r = svk::compareDictation("I like green tea.", "I lake tea ok");
    const QString html = dictationResultHtml(r, 2);
    EXPECT_TRUE(html.contains(QStringLiteral("聞き逃した語 2（うち違う語 1）")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("余分な語 1")));
    EXPECT_TRUE(html.contains(QStringLiteral("再生 2回")));
    EXPECT_TRUE(html.contains(QStringLiteral("［green］")));
    EXPECT_TRUE(html.contains(QStringLiteral("（<s>lake</s>）")));
    EXPECT_TRUE(html.contains(QStringLiteral("＋<s>ok</s>")));
    // "hi b" counts as fully heard against "Hi <b>", while the sentence shown in the HTML keeps
    // <b> escaped.
    const QString heard = dictationResultHtml(svk::compareDictation("Hi <b>", "hi b"), 0);
    EXPECT_TRUE(heard.contains(QStringLiteral("全部聞き取れました")));
    EXPECT_TRUE(heard.contains(QStringLiteral("&lt;b&gt;"))) << "the sentence is escaped";
}

} // namespace
