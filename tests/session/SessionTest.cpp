// The session: first start, restore, default lesson copy, level letter, usage days, close.
#include "session/Session.h"
#include "FileSizeLimit.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsDialog.h"
#include "settings/LessonSettingsStore.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

using svk::Session;
using svk::SessionHost;
using svk::SessionPosition;
using svk::SettingsStore;
using svk::StoreError;

namespace {

// A whole day number, so kDay marks the start of that day and the fractions that at() adds to it
// are times of day.
constexpr double kDay = 46000.0; // some day, as days since 30 Dec 1899
// Turns hours and minutes into the fraction of a day that the date values use. For example,
// at(kDay, 12, 0) is kDay + 720/1440 = kDay + 0.5, and at(kDay + 1, 3, 31) is kDay + 1 + 211/1440.
double at(double day, int hours, int minutes) {
    return day + (hours * 60 + minutes) / 1440.0;
}

// Creates the parent folders first, so a path deep inside the temporary directory can be written.
// In gtest, a failed ASSERT_TRUE in a void helper returns only from the helper, so the calling
// test goes on and fails later on its own checks.
void makeFile(const QString& path, const QByteArray& content = "lesson") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Gives an empty array when the file cannot be opened, so a comparison against expected content
// fails instead of stopping the test.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The main window as the session sees it; it records what was asked of it.
struct FakeHost : SessionHost {
    // Every override that the session calls to act appends one short entry here, so a test can
    // compare the whole order of calls at once.
    std::vector<std::string> log;
    QString loaded;
    int clusters = 3;
    int lessonsPerCluster = 10;
    int sentences = 20;
    // Reported as the current place at a close; the first test reads it back as the stored
    // LastLessonLevel, LastLessonNo and LastLessonSentence.
    SessionPosition position{1, 2, 3};
    // Stays at -1 until restorePosition runs, so a test can tell "never restored" from a restore
    // to index 0.
    SessionPosition restored{-1, -1, -1};
    // Returned by confirmClose; false plays the learner cancelling the close question.
    bool answerOk = true;
    // Returned by showNews; the notice test shows a close notice only after a news page that was
    // not fetched.
    bool newsFetched = true;
    // Lets a test run the settings dialog's reading at the moment the session asks for settings,
    // as the program's window does.
    std::function<void()> settingsLoader;
    // -1 means the notice was never shown; the welcome notice at a first start passes 0.
    int startNotice = -1;
    int closeNotice = -1;
    QStringList errors;
    QStringList storeNotices;

    void startNewsFetch() override { log.push_back("news fetch"); }
    void loadSettings() override {
        log.push_back("settings");
        // Guarded because calling an empty std::function throws std::bad_function_call.
        if (settingsLoader) settingsLoader();
    }
    void loadLessonFile(const QString& path) override {
        log.push_back("load " + QFileInfo(path).fileName().toStdString());
        loaded = path;
    }
    QString loadedFileName() const override { return loaded; }
    int clusterCount() const override { return clusters; }
    // The cluster index is ignored, so every cluster reports the same lesson count when a restore
    // is checked against it.
    int lessonCount(int) const override { return lessonsPerCluster; }
    int sentenceCount() const override { return sentences; }
    SessionPosition currentPosition() const override { return position; }
    void showLevel(char letter) override {
        log.push_back(std::string("level ") + letter);
        // Kept so that currentLevel returns the last letter shown; the session writes that letter
        // back at the close.
        level = letter;
    }
    char currentLevel() const override { return level; }
    char level = 'M';
    void restorePosition(const SessionPosition& p) override {
        restored = p;
        log.push_back("restore");
    }
    void showStartState() override { log.push_back("start state"); }
    void showStartNotice(int count) override {
        startNotice = count;
        log.push_back("start notice");
    }
    void showStoreNotice(const QString& text) override {
        storeNotices << text;
        log.push_back("store notice");
    }
    bool confirmClose(const QString& question) override {
        log.push_back("ask " + question.toStdString());
        return answerOk;
    }
    void saveSettings() override { log.push_back("save settings"); }
    // Empty unless a test sets it; the close stores it unchanged under WindowPlace.
    QString place;
    QString windowPlace() const override { return place; }
    bool showNews(int seconds) override {
        log.push_back("news " + std::to_string(seconds));
        return newsFetched;
    }
    void showCloseNotice(int count) override {
        closeNotice = count;
        log.push_back("close notice");
    }
    void reportError(const QString& message) override {
        errors << message;
        log.push_back("error");
    }
};

// Each test gets its own temporary directory. The paths below are built from it, which works
// because members are initialised in declaration order and dir comes first.
class SessionTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString programFolder = dir.filePath("program");
    // Ends with a separator, so tests can append file names directly, as in userFolder +
    // "default_lesson.svk".
    QString userFolder = dir.filePath("user/AppData/Zentorvik Soft/Saruvok/");
    QString storePath = dir.filePath("config/LessonConfig.json");
    // Noon of kDay. The session reads it through a lambda at each call, so a test can move the
    // clock between the start and the close.
    double now = at(kDay, 12, 0);
    // The value the session's random draw returns; 0.5 gives a first count of 3, as the first test
    // shows.
    double draw = 0.5;
    FakeHost host;

    // Held by pointer so a test can replace the store with a fresh one that reads the same file
    // again, with nothing cached from earlier writes.
    std::unique_ptr<SettingsStore> store = std::make_unique<SettingsStore>(storePath);

    // Clock and draw are passed as lambdas over the fixture's fields, so changes to now or draw
    // after construction still reach the session.
    std::unique_ptr<Session> makeSession() {
        return std::make_unique<Session>(
            *store, host, programFolder, userFolder, [this] { return now; },
            [this] { return draw; });
    }

    // Writes the seven session values under one open key, in the order the first test expects a
    // close to write them. The cluster index goes under LastLessonLevel and the level letter under
    // Sk2LvSv.
    void storeSession(const QString& lastFile, qint32 count, double date, const char* level = "M",
                      qint32 cluster = 0, qint32 lesson = 0, qint32 sentence = 0) {
        ASSERT_TRUE(store->openKey(true));
        store->writeString("LastDorFileName", lastFile);
        store->writeInteger("LastLessonLevel", cluster);
        store->writeInteger("LastLessonNo", lesson);
        store->writeInteger("LastLessonSentence", sentence);
        store->writeString("Sk2LvSv", level);
        store->writeDate("LastAccessDate", date);
        store->writeInteger("AccessCount", count);
        store->closeKey();
    }
};

TEST_F(SessionTest, FirstStartCopiesTheDefaultLessonAndTheCloseWritesTheSession) {
    makeFile(programFolder + "/default_lesson.svk", "svk bytes");
    makeFile(programFolder + "/default_lesson.txt", "[ok]");
    // No value is stored yet, so this is a first start: the default lesson is copied to the
    // per-user folder and loaded from there.
    auto session = makeSession();
    session->firstPaint(QString());

    EXPECT_EQ(contentOf(userFolder + "default_lesson.svk"), "svk bytes");
    EXPECT_EQ(contentOf(userFolder + "default_lesson.txt"), "[ok]");
    EXPECT_EQ(host.loaded, QDir(userFolder).filePath("default_lesson.svk"));
    EXPECT_EQ(host.log,
              (std::vector<std::string>{"news fetch", "settings", "load default_lesson.svk",
                                        "start state", "start notice"}));
    // 0 is passed here rather than the count of 3.
    EXPECT_EQ(host.startNotice, 0); // the welcome notice
    EXPECT_EQ(session->sk2AcCt, 3);
    // The usage date is the day alone; the noon part of now is dropped.
    EXPECT_EQ(session->sk2AcDt, kDay);
    EXPECT_FALSE(QFile::exists(storePath)); // nothing written before the close

    // A second paint must not repeat the start, so the log stays at its five entries.
    session->firstPaint(QString()); // later paints do nothing
    EXPECT_EQ(host.log.size(), 5u);

    host.log.clear();
    // A news page that was not fetched lets the close notice show, with the count of 3.
    host.newsFetched = false;
    EXPECT_TRUE(session->FormCloseQuery(false));
    EXPECT_EQ(host.log, (std::vector<std::string>{"ask 終了しますか？", "save settings", "news 30",
                                                  "close notice"}));
    EXPECT_EQ(host.closeNotice, 3);

    ASSERT_TRUE(store->openKey(false));
    EXPECT_EQ(store->valueNames(),
              QStringList({"LastDorFileName", "LastLessonLevel", "LastLessonNo",
                           "LastLessonSentence", "Sk2LvSv", "LastAccessDate", "AccessCount"}));
    EXPECT_EQ(store->readString("LastDorFileName"), host.loaded);
    EXPECT_EQ(store->readInteger("LastLessonLevel"), 1);
    EXPECT_EQ(store->readInteger("LastLessonNo"), 2);
    EXPECT_EQ(store->readInteger("LastLessonSentence"), 3);
    // Read with a lower-case name: names in the store are matched without regard to letter case.
    EXPECT_EQ(store->readString("sk2lvsv"), "M");
    EXPECT_EQ(store->readDate("LastAccessDate"), kDay);
    EXPECT_EQ(store->readInteger("AccessCount"), 3);
    store->closeKey();
}

TEST_F(SessionTest, FirstValueDrawGivesOneTwoOrThreeDays) {
    // These cases pin the edges of the first draw: 1/9 still gives 1 day while 0.12 gives 2, and
    // 1/3 still gives 2 while 0.34 gives 3.
    const std::pair<double, int> cases[] = {{0.0, 1},       {1.0 / 9.0, 1}, {0.12, 2},
                                            {1.0 / 3.0, 2}, {0.34, 3},      {0.999, 3}};
    for (auto [r, count] : cases) {
        SCOPED_TRACE(r);
        draw = r;
        auto session = makeSession();
        session->countUsageDay();
        EXPECT_EQ(session->sk2AcCt, count);
    }
}

TEST_F(SessionTest, RestoreBringsBackTheFileAndItsPositionWithoutCopyingTheDefault) {
    makeFile(programFolder + "/default_lesson.svk");
    const QString last = dir.filePath("lessons/unit1.svk");
    makeFile(last);
    // The stored date is the day before now, so this start counts a new day: the stored 5 becomes
    // 6.
    storeSession(last, 5, kDay - 1, "M", 2, 7, 11);
    auto session = makeSession();
    session->getLastSession();

    EXPECT_EQ(host.loaded, last);
    EXPECT_EQ(host.log,
              (std::vector<std::string>{"level M", "load unit1.svk", "restore", "start notice"}));
    EXPECT_EQ(host.restored.cluster, 2);
    EXPECT_EQ(host.restored.lesson, 7);
    EXPECT_EQ(host.restored.sentence, 11);
    // With a stored session, the per-user folder is never created, because the default lesson is
    // not copied.
    EXPECT_FALSE(QFileInfo::exists(userFolder));
    // The start notice shows the stored count, 5, not the new count of 6.
    EXPECT_EQ(host.startNotice, 5);
    EXPECT_EQ(session->sk2AcCtLst, 5);
    EXPECT_EQ(session->sk2AcCt, 6);
}

TEST_F(SessionTest, CommandLineFileRestoresOnlyWhenItIsTheLastFileApartFromLetterCase) {
    const QString last = dir.filePath("lessons/Unit1.svk");
    const QString sameButCase = dir.filePath("lessons/UNIT1.SVK");
    const QString other = dir.filePath("lessons/unit2.svk");
    // All three files exist, so a missing file cannot be the reason a restore fails to happen.
    for (const QString& f : {last, sameButCase, other})
        makeFile(f);
    struct Case {
        QString commandLine;
        bool restores;
    };
    for (const Case& c : {Case{sameButCase, true}, Case{other, false}}) {
        SCOPED_TRACE(c.commandLine.toStdString());
        storeSession(last, 5, kDay, "M", 1, 1, 1);
        // The fake host is reset for each case, but the store file carries over; storeSession
        // rewrites the values each time.
        host = FakeHost();
        auto session = makeSession();
        session->firstPaint(c.commandLine);
        EXPECT_EQ(host.loaded, c.commandLine); // the last file is never loaded over it
        // A file named on the command line that matches the stored one apart from letter case
        // takes the stored position. Any other file opens with no restore.
        EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "restore"), c.restores ? 1 : 0);
        // Exactly one load happens: the stored last file is never opened in addition to the one
        // given on the command line.
        EXPECT_EQ(std::count_if(host.log.begin(), host.log.end(),
                                [](const std::string& s) { return s.rfind("load ", 0) == 0; }),
                  1);
    }
}

TEST_F(SessionTest, RestoredIndicesAreBroughtInsideAChangedFile) {
    const QString last = dir.filePath("lessons/unit1.svk");
    makeFile(last);
    struct Case {
        qint32 cluster, lesson, sentence;
        int clusters, lessons, sentences;
        SessionPosition expected;
    };
    // Each index is clamped into its count. With 3 clusters, 10 lessons and 20 sentences, {9, 50,
    // 99} becomes {2, 9, 19}, and negative values down to INT_MIN become 0. With a sentence count
    // of 0, the sentence still comes out as 0, not -1.
    const Case cases[] = {
        {2, 7, 11, 3, 10, 20, {2, 7, 11}},
        {9, 50, 99, 3, 10, 20, {2, 9, 19}},
        {-4, -1, INT_MIN, 3, 10, 20, {0, 0, 0}},
        {INT_MAX, INT_MAX, 5, 1, 1, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cluster);
        storeSession(last, 5, kDay, "M", c.cluster, c.lesson, c.sentence);
        host = FakeHost();
        host.clusters = c.clusters;
        host.lessonsPerCluster = c.lessons;
        host.sentences = c.sentences;
        makeSession()->getLastSession();
        EXPECT_EQ(host.restored.cluster, c.expected.cluster);
        EXPECT_EQ(host.restored.lesson, c.expected.lesson);
        EXPECT_EQ(host.restored.sentence, c.expected.sentence);
    }
    // A file without lessons has no position to restore; the drill starts plainly.
    storeSession(last, 5, kDay, "M", 1, 1, 1);
    host = FakeHost();
    // With no clusters, nothing is restored; the start state is shown in its place.
    host.clusters = 0;
    makeSession()->getLastSession();
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "restore"), 0);
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "start state"), 1);
}

TEST_F(SessionTest, LevelLetterIsLMOrHAndIsSavedBackAsRead) {
    struct Case {
        const char* stored; // nullptr: stored as an integer
        char letter;
    };
    // Only the first character counts, and only an upper-case L, M or H is taken: "Hi" gives H,
    // while "h", "x" and "" give M.
    const Case cases[] = {{"H", 'H'}, {"L", 'L'}, {"M", 'M'},  {"", 'M'},
                          {"x", 'M'}, {"h", 'M'}, {"Hi", 'H'}, {nullptr, 'M'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(integer)");
        storeSession(QString(), 5, kDay, c.stored ? c.stored : "M");
        if (!c.stored) {
            ASSERT_TRUE(store->openKey(true));
            // A number written under a name that differs only in letter case, so the level is then
            // read as an integer and gives M.
            store->writeInteger("sk2LvSv", 72);
            store->closeKey();
        }
        host = FakeHost();
        auto session = makeSession();
        session->getLastSession();
        // The level is the session's first call to the host.
        EXPECT_EQ(host.log.front(), std::string("level ") + c.letter);
        session->saveLastSession();
        ASSERT_TRUE(store->openKey(false));
        // After the save, the letter read back under a third spelling of the name is the letter
        // that was shown, not the raw stored text.
        EXPECT_EQ(store->readString("SK2LVSV"), QString(QLatin1Char(c.letter)));
        store->closeKey();
    }
}

TEST_F(SessionTest, UsageDaysRunFrom0330To0330) {
    struct Case {
        const char* name;
        double stored;
        double now;
        int count;
        double date;
    };
    // A usage day runs from 03:30 to 03:30. At 03:29 on kDay + 1 it is still kDay, so the count
    // stays 4. At 03:31 kDay + 1 begins and the count rises to 5. A stored date later than now
    // leaves both the count and the stored date alone.
    const Case cases[] = {
        {"again the same day", kDay, at(kDay, 23, 0), 4, kDay},
        {"after midnight, before 03:30", kDay, at(kDay + 1, 3, 29), 4, kDay},
        {"03:31 starts the next day", kDay, at(kDay + 1, 3, 31), 5, kDay + 1},
        {"03:29 belongs to the day before", kDay - 2, at(kDay, 3, 29), 5, kDay - 1},
        {"a clock set back", kDay + 9, at(kDay, 12, 0), 4, kDay + 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeSession(QString(), 4, c.stored);
        now = c.now;
        auto session = makeSession();
        session->getLastSession();
        EXPECT_EQ(session->sk2AcCt, c.count);
        EXPECT_EQ(session->sk2AcDt, c.date);
    }
    // Two starts, at 03:29 and at 03:31 of one night, count two days.
    QFile::remove(storePath);
    storeSession(QString(), 4, kDay - 5);
    // At 03:29 this start falls on kDay - 1, so the count rises from 4 to 5 and is saved. The
    // start at 03:31 falls on kDay, so the count rises again, to 6.
    now = at(kDay, 3, 29);
    auto first = makeSession();
    first->getLastSession();
    first->saveLastSession();
    now = at(kDay, 3, 31);
    auto second = makeSession();
    second->getLastSession();
    EXPECT_EQ(second->sk2AcCt, 6);
    // A stored count at the top does not overflow.
    storeSession(QString(), INT_MAX, kDay - 1);
    auto top = makeSession();
    top->getLastSession();
    EXPECT_EQ(top->sk2AcCt, INT_MAX);
}

TEST_F(SessionTest, TheCountPicksTheNoticesAndTheNewsPage) {
    struct Case {
        const char* name;
        qint32 storedCount;
        double storedDate;
        double closeAt;
        bool newsFetched;
        int startNotice;
        bool newsAsked;
        int closeNotice; // -1: none
    };
    // At the close, a count of 7, or one of 7 modulo 15 such as 22, asks for the news page. So
    // does a close more than 7 days after the stored date: from kDay - 3, kDay + 4 at 00:00 is
    // exactly 7 days and does not count, while 12:01 does. A fetched news page replaces the close
    // notice.
    const Case cases[] = {
        {"regular user, same day", 10, kDay, at(kDay, 20, 0), true, 10, false, 10},
        {"3 then a new day: 4", 3, kDay - 1, at(kDay, 20, 0), true, 3, false, 4},
        {"6 then a new day: 7 shows the news", 6, kDay - 1, at(kDay, 20, 0), true, 6, true, -1},
        {"7 without fetched news", 6, kDay - 1, at(kDay, 20, 0), false, 6, true, 7},
        {"22 is 7 mod 15", 21, kDay - 1, at(kDay, 20, 0), true, 21, true, -1},
        {"a close more than a week on", 10, kDay - 3, at(kDay + 4, 12, 1), true, 10, true, -1},
        {"exactly a week on is not more", 10, kDay - 3, at(kDay + 4, 0, 0), true, 10, false, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeSession(QString(), c.storedCount, c.storedDate);
        host = FakeHost();
        host.newsFetched = c.newsFetched;
        // Every start is at noon of kDay, so a stored date of kDay - 1 or kDay - 3 counts one new
        // day before the close.
        now = at(kDay, 12, 0);
        auto session = makeSession();
        session->getLastSession();
        EXPECT_EQ(host.startNotice, c.startNotice);
        now = c.closeAt;
        host.log.clear();
        EXPECT_TRUE(session->FormCloseQuery(false));
        // "news 30" is the entry for showNews called with 30 seconds.
        EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "news 30"), c.newsAsked ? 1 : 0);
        EXPECT_EQ(host.closeNotice, c.closeNotice);
    }
}

TEST_F(SessionTest, CancelAndAbortedCloseWriteNothing) {
    auto session = makeSession();
    session->getLastSession();
    host.answerOk = false;
    host.log.clear();
    // A cancelled close writes nothing and asks the host for nothing further.
    EXPECT_FALSE(session->FormCloseQuery(false));
    EXPECT_EQ(host.log, std::vector<std::string>{"ask 終了しますか？"});
    EXPECT_FALSE(QFile::exists(storePath));

    host.log.clear();
    // A forced close returns true without the question, without the save and without creating the
    // store.
    EXPECT_TRUE(session->FormCloseQuery(true)); // the loader's forced close
    EXPECT_TRUE(host.log.empty());
    EXPECT_FALSE(QFile::exists(storePath));
}

// The window's size and place are kept at the close for the next start.
TEST_F(SessionTest, TheCloseKeepsTheWindowsPlace) {
    // An opaque text the session only passes through to the store.
    host.place = QStringLiteral("AdnQywADAAA=");
    auto session = makeSession();
    session->getLastSession();
    ASSERT_TRUE(session->FormCloseQuery(false));
    ASSERT_TRUE(store->openKey(false));
    EXPECT_EQ(store->readString("WindowPlace"), host.place);
    store->closeKey();
}

TEST_F(SessionTest, FailedSaveAtCloseIsReportedAndTheWindowStillCloses) {
    storeSession("/old.svk", 4, kDay);
    const QByteArray before = contentOf(storePath);
    auto session = makeSession();
    session->getLastSession();
    // A file name of 20000 characters makes the store's next write larger than the size limit
    // below allows.
    host.loaded = QString(20000, QLatin1Char('x'));
    bool closes = false;
    {
        FileSizeLimit full(4096);
        closes = session->FormCloseQuery(false);
    }
    EXPECT_TRUE(closes);
    EXPECT_EQ(host.errors.size(), 1);
    // The failed save leaves the earlier file byte for byte as it was.
    EXPECT_EQ(contentOf(storePath), before);
}

// A damaged or odd store costs nothing that can be kept: every readable value is used, the
// lesson and its place come back whenever they can be read, and a Japanese notice says what
// was wrong, which values fell back and where a damaged copy was kept.
TEST_F(SessionTest, DamagedStoresKeepWhatCanBeReadAndSaySo) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> damage;
        bool restored;
        SessionPosition position;
        bool qAndA, okAndNext;   // lesson settings after the load
        QStringList fellBack;    // named in the notice
        bool copyKept;
    };
    // Reads the whole file, lets the case change the bytes, then rewrites the file, truncating it.
    const auto edit = [](const QString& path, auto change) {
        QByteArray bytes = contentOf(path);
        change(bytes);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const Case cases[] = {
        {"truncated after the drill settings", [&](const QString& path) {
             // Truncating at the quoted name leaves the file unfinished. Values before that point
             // are still read: the position and OkAndNext. Qeng falls back, and a copy of the
             // damaged file is kept.
             edit(path, [](QByteArray& b) { b.truncate(b.indexOf("\"Qeng\"")); });
         }, true, {1, 4, 2}, false, true, {"Qeng"}, true},
        {"wrong kinds", [&](const QString&) {
             ASSERT_TRUE(store->openKey(true));
             // A text where a number is expected falls back to its default: QandA gives true. The
             // file itself still parses, so no copy is kept.
             store->writeString("QandA", "0");
             store->writeString("AccessCount", "5");
             store->closeKey();
         }, true, {1, 4, 2}, true, true, {"QandA", "AccessCount"}, false},
        {"a number beyond 32 bits", [&](const QString& path) {
             // Replaces the stored lesson number with a number too large for 32 bits. That value
             // alone falls back to 0 instead of being clamped; the cluster and the sentence are
             // still restored.
             edit(path, [](QByteArray& b) {
                 QString text = QString::fromUtf8(b);
                 text.replace(QRegularExpression(R"(("LastLessonNo",\s*"value": )4)"),
                              "\\199999999999");
                 b = text.toUtf8();
             });
         }, true, {1, 0, 2}, false, true, {"LastLessonNo"}, true},
        {"negative indices", [&](const QString&) {
             ASSERT_TRUE(store->openKey(true));
             store->writeInteger("LastLessonLevel", -1);
             store->writeInteger("LastLessonNo", -5);
             store->writeInteger("LastLessonSentence", -7);
             store->closeKey();
         }, true, {0, 0, 0}, false, true, {}, false},
        {"a folder in its place", [&](const QString& path) {
             // With a folder at the store's path, nothing can be read, so every value keeps its
             // default and the default lesson is loaded. The notice is still due because nothing
             // was restored.
             QFile::remove(path);
             QDir().mkpath(path);
         }, false, {}, true, false, {}, false},
    };
    const QString lastFile = dir.filePath("lessons/unit1.svk");
    makeFile(lastFile);
    makeFile(programFolder + "/default_lesson.svk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty config folder, so copies of damaged files from earlier
        // cases are not counted.
        QDir(QFileInfo(storePath).absolutePath()).removeRecursively();
        host = FakeHost();
        store = std::make_unique<SettingsStore>(storePath);
        storeSession(lastFile, 5, kDay - 3, "H", 1, 4, 2);
        svk::LessonSettings drill;
        drill.qAndA = false;
        drill.okAndNext = true;
        svk::writeLessonSettings(*store, drill);
        c.damage(storePath);

        // Opened again after the damage, so everything is read from the damaged file.
        store = std::make_unique<SettingsStore>(storePath);
        TvovPlConfig_f dialog;
        dialog.setStore(store.get());
        // The dialog reads its settings during the session's settings step, the point where the
        // program reads them.
        host.settingsLoader = [&] { dialog.getLastConf(); };
        auto session = makeSession();
        session->firstPaint(QString());

        // Damage to the store is told by the store notice, never through reportError.
        EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join('\n').toStdString();
        EXPECT_EQ(dialog.settings().qAndA, c.qAndA);
        EXPECT_EQ(dialog.settings().okAndNext, c.okAndNext);
        if (c.restored) {
            EXPECT_EQ(host.loaded, lastFile);
            EXPECT_EQ(host.restored.cluster, c.position.cluster);
            EXPECT_EQ(host.restored.lesson, c.position.lesson);
            EXPECT_EQ(host.restored.sentence, c.position.sentence);
        } else {
            EXPECT_EQ(host.loaded, QDir(userFolder).filePath("default_lesson.svk"));
        }
        const QStringList copies = QDir(QFileInfo(storePath).absolutePath())
                                       .entryList({"LessonConfig.json.broken-*"}, QDir::Files);
        EXPECT_EQ(copies.size(), c.copyKept ? 1 : 0);
        // A notice is due when any value fell back or the place could not be restored; negative
        // indices that are only clamped give none.
        const bool noticeDue = !c.fellBack.isEmpty() || !c.restored;
        ASSERT_EQ(host.storeNotices.size(), noticeDue ? 1 : 0);
        if (!noticeDue) continue;
        const QString notice = host.storeNotices[0];
        EXPECT_TRUE(notice.startsWith(QStringLiteral("設定ファイル"))) << notice.toStdString();
        for (const QString& name : c.fellBack)
            EXPECT_TRUE(notice.contains(name)) << notice.toStdString();
        if (c.copyKept) {
            EXPECT_TRUE(notice.contains(copies[0])) << notice.toStdString();
        }
        // The notice comes before the start notice.
        const auto at = [&](const char* what) {
            return std::find(host.log.begin(), host.log.end(), what) - host.log.begin();
        };
        EXPECT_LT(at("store notice"), at("start notice"));
    }
}

// A store cut off part way: the last lesson and its position lead the file,
// so a cut in half keeps them; a cut before them loses them, and the notice
// says exactly that, naming the values lost, never claiming a restore.
TEST_F(SessionTest, CutStoreRestoresThePlaceWhenItCanAndSaysWhatWasLost) {
    struct Case {
        const char* name;
        std::function<qsizetype(const QByteArray&)> cutAt;
        bool positionKept;
        QString says;
        QStringList named;
        QStringList notNamed;
    };
    const Case cases[] = {
        {"cut in half",
         [](const QByteArray& b) { return b.size() / 2; },
         true,
         QStringLiteral("前回のレッスンと位置は復元しました。"),
         {},
         {"LastDorFileName"}},
        {"cut inside the position",
         [](const QByteArray& b) { return b.indexOf("\"LastLessonNo\""); },
         false,
         QStringLiteral("前回のレッスンは開きましたが、位置は一部しか読めませんでした。"),
         {"LastLessonNo", "LastLessonSentence"},
         {"LastDorFileName"}},
        {"cut before the lesson's name",
         [](const QByteArray& b) { return b.indexOf("\"LastDorFileName\""); },
         false,
         QStringLiteral("前回のレッスンと位置は読めなかったため、復元できませんでした。"),
         {},
         {}},
    };
    const QString lastFile = dir.filePath("lessons/unit1.svk");
    makeFile(lastFile);
    makeFile(programFolder + "/default_lesson.svk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QFileInfo(storePath).absolutePath()).removeRecursively();
        host = FakeHost();
        // As the program writes it: the drill settings first, the session at close.
        store = std::make_unique<SettingsStore>(storePath);
        svk::LessonSettings drill;
        drill.qAndA = false;
        svk::writeLessonSettings(*store, drill);
        storeSession(lastFile, 5, kDay - 3, "H", 1, 4, 2);
        QByteArray bytes = contentOf(storePath);
        const qsizetype at = c.cutAt(bytes);
        // indexOf gives -1 when the name is missing, and a cut at 0 would leave an empty file;
        // neither would test a partial store.
        ASSERT_GT(at, 0);
        bytes.truncate(at);
        {
            QFile f(storePath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }

        store = std::make_unique<SettingsStore>(storePath);
        TvovPlConfig_f dialog;
        dialog.setStore(store.get());
        host.settingsLoader = [&] { dialog.getLastConf(); };
        makeSession()->firstPaint(QString());

        if (c.positionKept) {
            EXPECT_EQ(host.loaded, lastFile);
            EXPECT_EQ(host.restored.cluster, 1);
            EXPECT_EQ(host.restored.lesson, 4);
            EXPECT_EQ(host.restored.sentence, 2);
        }
        ASSERT_EQ(host.storeNotices.size(), 1);
        const QString notice = host.storeNotices[0];
        EXPECT_TRUE(notice.contains(c.says)) << notice.toStdString();
        // No case may use the general restore phrase checked here.
        EXPECT_FALSE(notice.contains(QStringLiteral("読める限り復元"))) << notice.toStdString();
        for (const QString& name : c.named)
            EXPECT_TRUE(notice.contains(name)) << name.toStdString() << "\n"
                                               << notice.toStdString();
        // A value that was read and used must not be named in the notice as lost.
        for (const QString& name : c.notNamed)
            EXPECT_FALSE(notice.contains(name)) << name.toStdString() << "\n"
                                                << notice.toStdString();
    }
}

TEST_F(SessionTest, DefaultLessonFallsBackToWhateverCopyExists) {
    // No program copy but one from an earlier start: that one is loaded.
    makeFile(userFolder + "default_lesson.svk", "earlier");
    EXPECT_EQ(makeSession()->installDefaultLesson(),
              QDir(userFolder).filePath("default_lesson.svk"));

    // A copy that fails leaves the earlier copy as it was, and it is loaded.
    makeFile(programFolder + "/default_lesson.svk", QByteArray(20000, 'n'));
    {
        FileSizeLimit full(4096);
        EXPECT_EQ(makeSession()->installDefaultLesson(),
                  QDir(userFolder).filePath("default_lesson.svk"));
    }
    EXPECT_EQ(contentOf(userFolder + "default_lesson.svk"), "earlier");

    // Links planted at the per-user copies are replaced, their targets untouched.
    const QString victim = dir.filePath("victim.txt");
    makeFile(victim, "precious");
    for (const char* name : {"default_lesson.svk", "default_lesson.txt"}) {
        // Removed first because QFile::link does not overwrite an existing file.
        QFile::remove(userFolder + name);
        ASSERT_TRUE(QFile::link(victim, userFolder + name));
    }
    makeFile(programFolder + "/default_lesson.txt", "[ok]1");
    EXPECT_EQ(makeSession()->installDefaultLesson(),
              QDir(userFolder).filePath("default_lesson.svk"));
    // The install replaces the links themselves instead of writing through them, so the file they
    // pointed at keeps its content.
    EXPECT_EQ(contentOf(victim), "precious");
    for (const char* name : {"default_lesson.svk", "default_lesson.txt"})
        EXPECT_FALSE(QFileInfo(userFolder + name).isSymLink()) << name;
    EXPECT_EQ(contentOf(userFolder + "default_lesson.svk"), QByteArray(20000, 'n'));
    EXPECT_EQ(contentOf(userFolder + "default_lesson.txt"), "[ok]1");

    // No per-user folder: the program folder's file is loaded as it is.
    auto noUserFolder = std::make_unique<Session>(
        *store, host, programFolder, QString(), [this] { return now; }, [] { return 0.5; });
    EXPECT_EQ(noUserFolder->installDefaultLesson(),
              QDir(programFolder).filePath("default_lesson.svk"));

    // Nothing anywhere: nothing is loaded and the buttons stay as designed.
    QDir(dir.filePath("user")).removeRecursively();
    QDir(programFolder).removeRecursively();
    host = FakeHost();
    makeSession()->getLastSession();
    EXPECT_TRUE(host.loaded.isEmpty());
    EXPECT_EQ(host.log, std::vector<std::string>{"start notice"});
}

TEST_F(SessionTest, StartAfterAFullSessionReadsBackWhatTheCloseWrote) {
    const QString lesson = dir.filePath("lessons/unit1.svk");
    makeFile(lesson);
    {
        auto session = makeSession();
        // Set before the start, so the close stores this file as the last lesson.
        host.loaded = lesson;
        session->getLastSession();
        host.level = 'H'; // the OK button took the drill's letter
        host.position = {2, 5, 8};
        ASSERT_TRUE(session->FormCloseQuery(false));
    }
    // The host is reset, so everything the second start restores must come from the store.
    host = FakeHost();
    now = at(kDay + 1, 9, 0);
    auto session = makeSession();
    session->getLastSession();
    EXPECT_EQ(host.log,
              (std::vector<std::string>{"level H", "load unit1.svk", "restore", "start notice"}));
    EXPECT_EQ(host.restored.cluster, 2);
    EXPECT_EQ(host.restored.lesson, 5);
    EXPECT_EQ(host.restored.sentence, 8);
    // The first start drew 3 with draw at 0.5. The second start, at 09:00 on kDay + 1, is past
    // 03:30 of a new day, so the count becomes 4.
    EXPECT_EQ(session->sk2AcCt, 4); // 3 from the first start's draw, one more day
}

// On Windows AppData, then USERPROFILE, then the data folder; elsewhere the
// data folder only, whatever Windows' variables say.
TEST(PerUserFolder, AppDataThenUserProfileThenTheDataFolder) {
    // Builds an environment lookup that answers only AppData and USERPROFILE and gives an empty
    // text for any other name.
    const auto env = [](QString appData, QString profile) {
        return [=](const char* name) {
            return QByteArray(name) == "AppData"       ? appData
                   : QByteArray(name) == "USERPROFILE" ? profile
                                                       : QString();
        };
    };
    QTemporaryDir tmp;
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    // Points the data folder into a temporary directory, so the expected fallback path is known.
    qputenv("XDG_DATA_HOME", tmp.path().toUtf8());
    const QString data = tmp.path() + "/Zentorvik Soft/Saruvok/";
#ifdef _WIN32
    EXPECT_EQ(svk::perUserLessonFolder(env("/a", "/p")), "/a/Zentorvik Soft/Saruvok/");
    EXPECT_EQ(svk::perUserLessonFolder(env("", "/p")), "/p/AppData/Zentorvik Soft/Saruvok/");
#else
    EXPECT_EQ(svk::perUserLessonFolder(env("/a", "/p")), data);
    EXPECT_EQ(svk::perUserLessonFolder(env("", "/p")), data);
#endif
    // With both variables empty, every platform falls back to the data folder.
    EXPECT_EQ(svk::perUserLessonFolder(env("", "")), data);
    qputenv("XDG_DATA_HOME", old);
}

TEST(ProgramFolder, TheExecutableFolderThenTheInstalledShareFolder) {
    QTemporaryDir tmp;
    const QString bin = tmp.filePath("usr/bin");
    const QString share = tmp.filePath("usr/share/saruvok");
    QDir().mkpath(bin);
    // usr/share/saruvok is looked up from the executable's folder usr/bin. A folder wins only when
    // it holds default_lesson.svk, and the executable's folder is checked first.
    EXPECT_EQ(svk::programLessonFolder(bin), bin); // neither: the executable's folder
    makeFile(share + "/default_lesson.svk");
    EXPECT_EQ(svk::programLessonFolder(bin), share);
    makeFile(bin + "/default_lesson.svk");
    EXPECT_EQ(svk::programLessonFolder(bin), bin);
}

TEST(FileNames, ComparedWithoutAsciiCaseOnly) {
    EXPECT_TRUE(svk::sameFileNameIgnoringAsciiCase("/A/Unit1.SVK", "/a/unit1.svk"));
    EXPECT_FALSE(svk::sameFileNameIgnoringAsciiCase("/a/unit1.svk", "/a/unit1.svk "));
    // Only ASCII letters are folded: É and é differ. So do '[' and '{', which differ by the same
    // bit as ASCII upper and lower case but are not letters.
    EXPECT_FALSE(svk::sameFileNameIgnoringAsciiCase("/a/É.svk", "/a/é.svk"));
    EXPECT_FALSE(svk::sameFileNameIgnoringAsciiCase("/a/[.svk", "/a/{.svk"));
}

} // namespace
