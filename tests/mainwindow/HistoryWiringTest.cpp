// The history in the player, offscreen: a damaged history at start is kept
// aside and said once; the review from the menu over a lesson file's hash,
// with its count, what the daily limit held back, and with nothing due.
#include "app/HistoryWiring.h"

#include "DrillFixture.h"
#include "history/ContentHash.h"
#include "mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace svk;

constexpr std::int64_t kDay = 86400000;

// Lets the history's posted calls run.
void waitAMoment() {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
constexpr std::int64_t kNow = 1768035600000;

struct Player {
    QTemporaryDir dir;
    TWavOut window; // the real menu bar, with its Help menu
    test::Drill d;
    std::vector<QString> told;
    std::unique_ptr<HistoryWiring> history;

    QString folder() const { return dir.path() + QLatin1Char('/'); }
    QString historyPath() const { return folder() + HistoryWiring::kHistoryFileName; }
    void start() {
        history = std::make_unique<HistoryWiring>(window, d.m, d.runner, d.settings, folder());
        history->tell = [this](const QString& m) { told.push_back(m); };
        history->now = [] { return kNow; };
        history->utcOffsetAt = [](std::int64_t) { return 0; };
        history->waitUntilReady();
    }
    QAction* action(const char* name) { return window.findChild<QAction*>(name); }
    // Five sentence lessons asked by sound, in a lesson file; its hash.
    std::string writeLesson() {
        std::vector<TLesson> ls;
        for (int i = 0; i < 5; ++i) {
            ls.push_back(test::sentenceLesson(i));
            ls.back().Qnm = true;
        }
        d.setLessons(ls);
        QFile f(lessonFile());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("lesson bytes");
        f.close();
        return history::contentHashOfFile(lessonFile().toStdString()).hash;
    }
    QString lessonFile() const { return dir.filePath("lesson.svk"); }
    // How many judgements of the loaded lesson's sentence `no` the history holds.
    size_t storedOfSentence(int no) {
        history->store()->flush();
        return history->store()
            ->elementHistory({history->sink().lessonId(), history::ElementKind::Sentence, no})
            .size();
    }
    void judge(const std::string& id, int no, history::Verdict v, std::int64_t at) {
        history::Judgement j;
        j.lessonId = id;
        j.elementNo = no;
        j.lessonNo = no;
        j.verdict = v;
        j.judgedAtMs = at;
        history->store()->record(j);
    }
};

TEST(HistoryWiring, ADamagedHistoryIsKeptAsideAndSaidOnce) {
    Player p;
    {
        QFile f(p.historyPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    p.start();
    ASSERT_EQ(p.told.size(), 1u);
    EXPECT_TRUE(p.told[0].contains(QStringLiteral("壊れて"))) << p.told[0].toStdString();
    EXPECT_TRUE(p.told[0].contains(p.historyPath() + ".damaged-")) << p.told[0].toStdString();
    EXPECT_NE(p.history->store(), nullptr);

    // The next start finds a sound history and says nothing.
    p.history.reset();
    p.told.clear();
    p.start();
    EXPECT_TRUE(p.told.empty());
    EXPECT_NE(p.history->store(), nullptr);
}

// Judgements the history cannot store (here: another program holds its lock
// longer than the store waits) are kept and stored later: no box per press,
// one mark with their number that stays until they are stored.
TEST(HistoryWiring, UnstoredJudgementsShowOneMarkUntilStoredAndNoBoxPerPress) {
    Player p;
    p.start();
    p.history->store()->setRetryInterval(std::chrono::milliseconds(30));
    p.writeLesson();
    p.history->lessonLoaded(p.lessonFile());
    p.history->waitUntilReady();
    ASSERT_FALSE(p.history->sink().lessonId().empty());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(p.historyPath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int no = 0; no < 3; ++no) {
        DrillJudgement j;
        j.tp = kTypeSentence;
        j.no = no;
        p.history->sink().judged(j);
    }
    QLabel* mark = p.history->heldLabel();
    // The first may fail alone before the others join it: the mark counts up.
    const QString three = QStringLiteral("未保存の判定 3件");
    for (int i = 0; i < 1500 && mark->text() != three; ++i)
        waitAMoment();
    ASSERT_TRUE(mark->isVisibleTo(&p.window));
    EXPECT_EQ(mark->text(), three);
    EXPECT_TRUE(mark->toolTip().contains(QStringLiteral("失われていません")))
        << mark->toolTip().toStdString();
    EXPECT_TRUE(p.told.empty()) << p.told[0].toStdString();

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    for (int i = 0; i < 500 && mark->isVisibleTo(&p.window); ++i)
        waitAMoment();
    EXPECT_FALSE(mark->isVisibleTo(&p.window));
    EXPECT_EQ(p.storedOfSentence(2), 1u);
    EXPECT_TRUE(p.told.empty());
}

// The player opens the history only once its first sound was asked for; a
// judgement made before that is held, and stored once the history is open.
TEST(HistoryWiring, TheHistoryOpensWhenAskedAndStoresTheJudgementsMadeBefore) {
    Player p;
    p.history =
        std::make_unique<HistoryWiring>(p.window, p.d.m, p.d.runner, p.d.settings, p.folder());
    p.history->tell = [&p](const QString& m) { p.told.push_back(m); };
    p.history->now = [] { return kNow; };
    p.writeLesson();
    p.history->lessonLoaded(p.lessonFile());
    for (int i = 0; i < 500 && p.history->sink().lessonId().empty(); ++i)
        waitAMoment();
    ASSERT_FALSE(p.history->sink().lessonId().empty());
    DrillJudgement j;
    j.tp = kTypeSentence;
    j.no = 1;
    p.history->sink().judged(j);
    waitAMoment();
    EXPECT_EQ(p.history->store(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(p.historyPath())) << "the history was opened at start";

    p.history->open();
    p.history->waitUntilReady();
    ASSERT_NE(p.history->store(), nullptr);
    EXPECT_EQ(p.storedOfSentence(1), 1u);
    EXPECT_TRUE(p.told.empty());
}

TEST(HistoryWiring, ReviewFromTheMenuShowsTheCountOrWhenTheNextIsDue) {
    Player p;
    const std::string id = p.writeLesson();
    p.start();
    ASSERT_TRUE(p.told.empty());
    for (int no : {1, 3})
        p.judge(id, no, history::Verdict::Not, kNow - 3 * kDay + no);
    p.history->lessonLoaded(p.lessonFile());
    p.history->waitUntilReady();
    ASSERT_EQ(p.history->sink().lessonId(), id);

    // The random quiz would draw its own elements: no review then.
    p.d.settings.order = LessonOrder::Random;
    p.action("mnReview")->trigger();
    EXPECT_FALSE(p.history->review().active());
    ASSERT_EQ(p.told.size(), 1u);
    EXPECT_TRUE(p.told[0].contains(QStringLiteral("ランダム")));
    p.told.clear();
    p.d.settings.order = LessonOrder::Ordered;

    p.d.runner.lsnGoto(4);
    p.action("mnReview")->trigger();
    ASSERT_TRUE(p.history->review().active());
    EXPECT_EQ(p.history->reviewLabel()->text(), QStringLiteral("復習中　今日の残り 2 / 2"));
    EXPECT_EQ(p.d.m.LsnCur.no, 1); // lowest recall first; equal here, so by number
    EXPECT_TRUE(p.action("mnLeaveReview")->isEnabled());
    // The study menu sits before Help.
    const QList<QAction*> menus = p.window.menuBar()->actions();
    ASSERT_GE(menus.size(), 2);
    EXPECT_EQ(menus[menus.size() - 2]->text(), QStringLiteral("学習(&S)"));
    if (const QByteArray out = qgetenv("SVK_REVIEW_PNG"); !out.isEmpty()) {
        p.window.show();
        QApplication::processEvents();
        p.window.grab().save(QString::fromLocal8Bit(out));
    }

    p.action("mnLeaveReview")->trigger();
    EXPECT_FALSE(p.history->review().active());
    EXPECT_EQ(p.d.m.LsnNw, 4);
    EXPECT_EQ(p.d.m.LsnCt, 5);
    EXPECT_EQ(p.d.view.ok, "Start");

    // Judged OK meanwhile: nothing due now, and the next day is said.
    for (int no : {1, 3})
        p.judge(id, no, history::Verdict::Ok, kNow - 1000);
    p.action("mnReview")->trigger();
    EXPECT_FALSE(p.history->review().active());
    ASSERT_EQ(p.told.size(), 1u);
    EXPECT_TRUE(p.told[0].startsWith(QStringLiteral("今日の復習はありません。\n次の復習は ")))
        << p.told[0].toStdString();
    EXPECT_TRUE(p.told[0].endsWith(QStringLiteral("日 です。"))) << p.told[0].toStdString();
}

TEST(HistoryWiring, TheCountSaysWhatTheDailyLimitHeldBack) {
    Player p;
    const std::string id = p.writeLesson();
    p.start();
    for (int no : {0, 2, 4})
        p.judge(id, no, history::Verdict::Not, kNow - 3 * kDay + no);
    p.history->store()->setReviewSettings({4 * 60, 2});
    p.history->lessonLoaded(p.lessonFile());
    p.history->waitUntilReady();
    p.action("mnReview")->trigger();
    ASSERT_TRUE(p.history->review().active());
    EXPECT_EQ(p.history->reviewLabel()->text(),
              QStringLiteral("復習中　今日の残り 2 / 2（上限で見送り 1件）"));
    p.action("mnLeaveReview")->trigger();

    // With no first review allowed, none is offered, and the learner is told why.
    p.history->store()->setReviewSettings({4 * 60, 0});
    p.history->store()->flush();
    p.told.clear();
    p.action("mnReview")->trigger();
    EXPECT_FALSE(p.history->review().active());
    ASSERT_EQ(p.told.size(), 1u);
    EXPECT_TRUE(p.told[0].contains(QStringLiteral("初めての復習 3件"))) << p.told[0].toStdString();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
