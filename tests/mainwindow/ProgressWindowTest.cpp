// The progress view over a seeded history, offscreen: the numbers and the
// columns of its pictures for one lesson and for all, the CSV export and the
// confirmed deleting of one lesson's history.
#include "mainwindow/ProgressWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace svk;
using history::ElementKind;
using history::Verdict;

// One day in milliseconds: 24 × 3600 × 1000.
constexpr std::int64_t kDay = 86400000;
// Every timestamp below is an offset from this fixed instant, which w.now also returns, so the day
// buckets do not depend on the real clock.
constexpr std::int64_t kNow = 1768035600000; // 2026-01-10 09:00 UTC, 18:00 in Japan

// Seeds a temporary history store with ten judgements over two lessons and opens a ProgressWindow
// on lesson-a; told collects whatever the window reports through tell.
struct Seeded {
    QTemporaryDir dir;
    std::unique_ptr<history::HistoryStore> store;
    ProgressWindow w;
    std::vector<QString> told;

    Seeded() {
        // Each function the store hands to the second argument is queued on qApp and runs only
        // when the event loop next processes events, so the tests below pair flush with
        // QApplication::processEvents.
        history::OpenResult r = history::HistoryStore::open(
            dir.filePath("history.sqlite3").toStdString(), [](std::function<void()> f) {
                QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
            });
        store = std::move(r.store);
        auto add = [&](const char* lesson, ElementKind k, int no, Verdict v, std::int64_t at) {
            history::Judgement j;
            j.lessonId = lesson;
            j.elementKind = k;
            j.elementNo = no;
            j.verdict = v;
            j.judgedAtMs = at;
            // 540 minutes is nine hours ahead of UTC, the same offset the window is given below,
            // so both sides place each judgement on the same local day.
            j.utcOffsetMinutes = 540;
            store->record(j);
        };
        // Lesson A: ten days ago two words OK; yesterday three sentences OK
        // and a word missed. Lesson B: four sentences missed today. Logged in
        // time order, as a right clock does.
        add("lesson-a", ElementKind::Word, 6, Verdict::Ok, kNow - 10 * kDay);
        add("lesson-a", ElementKind::Word, 7, Verdict::Ok, kNow - 10 * kDay);
        for (int no = 0; no < 3; ++no)
            add("lesson-a", ElementKind::Sentence, no, Verdict::Ok, kNow - kDay);
        // AgainLow counts as Not, so lesson-a alone has OK 5 (two words and three sentences)
        // against Not 1.
        add("lesson-a", ElementKind::Word, 5, Verdict::AgainLow, kNow - kDay);
        for (int no = 0; no < 4; ++no)
            add("lesson-b", ElementKind::Sentence, no, Verdict::Not, kNow - 3600000);
        // The store is flushed before setHistory, so the window's first read sees all ten
        // judgements.
        store->flush();
        w.now = [] { return kNow; };
        w.utcOffsetMinutes = [] { return 540; };
        w.tell = [this](const QString& m) { told.push_back(m); };
        // "Lesson A" is the title that shows up in the export's rows and in the deletion question.
        w.setHistory(store.get(), "lesson-a", QStringLiteral("Lesson A"));
    }
};

// Adds up the lower parts (OK) or, when upper is true, the upper parts (Not) of a chart's columns.
int sumOf(const std::vector<BarColumn>& cs, bool upper) {
    int s = 0;
    for (const BarColumn& c : cs)
        s += upper ? c.upper : c.lower;
    return s;
}

// For lesson-a alone there are 6 judgements, with words at 2 of 3 OK and sentences at 3 of 3.
// Across all lessons, lesson-b's four missed sentences bring the total to 10 with Not 5, and
// sentences to 3 of 7.
TEST(ProgressWindow, NumbersOfOneLessonAndOfAll) {
    Seeded s;
    struct Case {
        bool lessonOnly;
        const char* summary;
        int ok, notOk, dueTotal;
        std::vector<std::pair<ElementKind, std::pair<int, int>>> shares;
    };
    const Case cases[] = {
        {true,
         "直近4週間の判定: 6回（OK 5回・Not 1回・数えないくり返し 0回）",
         5,
         1,
         6,
         {{ElementKind::Word, {2, 3}}, {ElementKind::Sentence, {3, 3}}}},
        {false,
         "直近4週間の判定: 10回（OK 5回・Not 5回・数えないくり返し 0回）",
         5,
         5,
         10,
         {{ElementKind::Word, {2, 3}}, {ElementKind::Sentence, {3, 7}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lessonOnly);
        s.w.setLessonOnly(c.lessonOnly);
        EXPECT_EQ(s.w.lessonOnly(), c.lessonOnly);
        EXPECT_TRUE(s.w.summary()->text().startsWith(QString::fromUtf8(c.summary)))
            << s.w.summary()->text().toStdString();
        const auto& days = s.w.dayChart()->columns();
        // Column 27 is today, so 26 is yesterday and 17 is ten days back (27 − 10); labels step
        // one day per column.
        ASSERT_EQ(days.size(), 28u);
        EXPECT_EQ(sumOf(days, false), c.ok);
        EXPECT_EQ(sumOf(days, true), c.notOk);
        EXPECT_EQ(days[26].lower, 3); // yesterday in Japan
        EXPECT_EQ(days[17].lower, 2); // ten days ago
        EXPECT_EQ(days[27].label, "1/10");
        EXPECT_EQ(days[20].label, "1/3");
        const auto& shares = s.w.shareChart()->shares();
        ASSERT_EQ(shares.size(), c.shares.size());
        for (size_t i = 0; i < shares.size(); ++i) {
            EXPECT_EQ(shares[i].kind, c.shares[i].first);
            EXPECT_EQ(shares[i].ok, c.shares[i].second.first);
            EXPECT_EQ(shares[i].total, c.shares[i].second.second);
        }
        const auto& due = s.w.forecastChart()->columns();
        // Every element judged once is due within the 14 forecast columns. Lesson-a has 6 distinct
        // elements (words 5, 6 and 7 and sentences 0 to 2), and lesson-b adds 4, for 10.
        ASSERT_EQ(due.size(), 14u);
        EXPECT_EQ(due[0].label, QStringLiteral("今日"));
        EXPECT_EQ(sumOf(due, false), c.dueTotal); // every element comes back within 14 days
        EXPECT_TRUE(s.w.summary()->text().contains(
            QStringLiteral("14日間の復習: %1件").arg(c.dueTotal)));
    }
}

// pickExportPath stands in for the file dialog and elementText for the lesson's texts; only word 6
// has a text, "delayed".
TEST(ProgressWindow, ExportsTheHistoryAsCsv) {
    Seeded s;
    const QString path = s.dir.filePath("out.csv");
    s.w.pickExportPath = [&] { return path; };
    s.w.elementText = [](history::ElementKind k, int no) {
        return k == ElementKind::Word && no == 6 ? std::string("delayed") : std::string();
    };
    s.w.setLessonOnly(false);
    s.w.exportCsv();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    // EF BB BF is the UTF-8 byte-order mark.
    EXPECT_TRUE(all.startsWith("\xEF\xBB\xBF")) << "no byte-order mark for the spreadsheet";
    const QList<QByteArray> lines = all.split('\n');
    // Splitting on '\n' after the final newline leaves one empty last piece, hence the +1.
    EXPECT_EQ(lines.size(), 1 + 10 + 1); // header, ten judgements, the end of the last line
    // The open lesson's rows carry its title and the element's English text,
    // numbered from 1 as the panel shows it; the other lesson's stay empty.
    EXPECT_TRUE(lines[1].startsWith("1,2025-12-31T09:00:00.000Z,2025-12-31T18:00:00.000+09:00,"
                                    "Lesson A,lesson-a,0,0,word,2,7,delayed,"))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[7].contains(",,lesson-b,")) << lines[7].toStdString();
    ASSERT_EQ(s.told.size(), 1u);
    EXPECT_TRUE(s.told[0].contains(path));
    // Cancelling the dialog writes nothing.
    s.w.pickExportPath = [] { return QString(); };
    // An empty path from the dialog returns without a message, so told keeps its single entry.
    s.w.exportCsv();
    EXPECT_EQ(s.told.size(), 1u);
}

// The first pass refuses and all 10 judgements remain; the second confirms and only lesson-b's 4
// remain. The only message is the one naming the 6 deleted judgements.
TEST(ProgressWindow, DeletesTheOpenLessonsHistoryOnlyWhenConfirmed) {
    Seeded s;
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        QString asked;
        s.w.confirm = [&](const QString& q) {
            asked = q;
            return yes;
        };
        s.w.deleteLessonHistory();
        EXPECT_TRUE(asked.contains(QStringLiteral("Lesson A")));
        s.store->flush();
        QApplication::processEvents();
        // Switching to all lessons lets the count include lesson-b's rows, which deletion must
        // keep.
        s.w.setLessonOnly(false);
        const int left = sumOf(s.w.dayChart()->columns(), false) +
                         sumOf(s.w.dayChart()->columns(), true);
        EXPECT_EQ(left, yes ? 4 : 10);
    }
    ASSERT_EQ(s.told.size(), 1u);
    EXPECT_TRUE(s.told[0].contains(QStringLiteral("6 件"))) << s.told[0].toStdString();
}

TEST(ProgressWindow, DrawsRepeatsSetsTheDayAndResetsAMemory) {
    Seeded s;
    // The missed word's re-ask a minute later: kept, drawn, not counted.
    history::Judgement j;
    j.lessonId = "lesson-a";
    j.elementKind = ElementKind::Word;
    j.elementNo = 5;
    j.verdict = Verdict::Ok;
    // This judgement comes one minute after the missed word 5, so it is kept as an extra bar part
    // while the OK sum stays 5.
    j.judgedAtMs = kNow - kDay + 60000;
    j.utcOffsetMinutes = 540;
    s.store->record(j);
    s.store->flush();
    s.w.refresh();
    int extra = 0;
    for (const BarColumn& c : s.w.dayChart()->columns())
        extra += c.extra;
    EXPECT_EQ(extra, 1);
    EXPECT_EQ(sumOf(s.w.dayChart()->columns(), false), 5);

    // Defaults: the day starts at hour 4, with up to 100 new items per day.
    EXPECT_EQ(s.w.dayStartHour()->value(), 4);
    EXPECT_EQ(s.w.dailyNewLimit()->value(), 100);
    s.w.dayStartHour()->setValue(6);
    s.w.dailyNewLimit()->setValue(5);
    // refresh must not overwrite the spin boxes with stored values while they are being edited.
    s.w.refresh(); // a judgement stored meanwhile keeps what is being changed
    EXPECT_EQ(s.w.dayStartHour()->value(), 6);
    s.w.applyReviewSettings();
    s.store->flush();
    QApplication::processEvents();
    // ReviewSettings holds the day's start in minutes (6 × 60) and the daily limit.
    EXPECT_EQ(s.store->reviewSettings(), (history::ReviewSettings{6 * 60, 5}));
    EXPECT_TRUE(s.w.summary()->text().contains(QStringLiteral("6時に始まります")))
        << s.w.summary()->text().toStdString();

    // A MemoryKey pairs an element (lesson, kind, number) with a skill.
    const history::MemoryKey word5{{"lesson-a", ElementKind::Word, 5}, history::Skill::Listening};
    ASSERT_TRUE(s.store->reviewState(word5));
    s.w.resetKind()->setCurrentIndex(s.w.resetKind()->findData(int(ElementKind::Word)));
    s.w.resetNumber()->setValue(6); // the panel counts from 1: word 5 is the sixth
    s.w.resetSkill()->setCurrentIndex(0);
    // Refusing keeps word 5's review state and confirming drops it; its two judgements stay either
    // way.
    for (bool yes : {false, true}) {
        s.w.confirm = [&](const QString& q) {
            EXPECT_TRUE(q.contains(QStringLiteral("単語 6"))) << q.toStdString();
            return yes;
        };
        s.w.resetPickedMemory();
        s.store->flush();
        QApplication::processEvents();
        EXPECT_EQ(s.store->reviewState(word5).has_value(), !yes);
    }
    // Its judgements stay.
    EXPECT_EQ(s.store->elementHistory(word5.element).size(), 2u);
}

// With a null store the summary says the history could not be opened, and the export and delete
// buttons are disabled.
TEST(ProgressWindow, WithoutAHistoryItSaysSo) {
    ProgressWindow w;
    w.setHistory(nullptr, "lesson-a", QStringLiteral("Lesson A"));
    EXPECT_TRUE(w.summary()->text().contains(QStringLiteral("開けなかった")));
    EXPECT_FALSE(w.exportButton()->isEnabled());
    EXPECT_FALSE(w.deleteButton()->isEnabled());
}

// With SVK_PROGRESS_PNG set, the seeded window as a learner sees it.
TEST(ProgressWindow, Picture) {
    const QByteArray out = qgetenv("SVK_PROGRESS_PNG");
    // The test is skipped unless the variable names a file to write.
    if (out.isEmpty()) GTEST_SKIP() << "SVK_PROGRESS_PNG not set";
    Seeded s;
    s.w.setLessonOnly(false);
    s.w.show();
    QApplication::processEvents();
    EXPECT_TRUE(s.w.grab().save(QString::fromLocal8Bit(out)));
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set before QApplication exists, so the widgets need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
