// Session: the learner's session around the main window: the start-up on the first paint, the
// restore of the last lesson file and position, the default lesson's per-user copy, the count
// of usage days, and the close with its confirmation, saving and news/notice choice.
// The window implements SessionHost; the clock and the random source are injectable.
#pragma once

#include <QString>

#include <functional>

namespace svk {

class SettingsStore;

// Local time as days since 30 Dec 1899 00:00 (the stored date-time format).
using Clock = std::function<double()>;
// A uniform random number in [0, 1).
using UnitRandom = std::function<double()>;

Clock systemClock();
// A generator seeded from the clock. The program passes the drill's own generator instead
// (one process-wide random source), e.g. [&rnd] { return rnd.uniformReal(); }.
UnitRandom clockSeededRandom();

// The lesson position saved at close and restored at start.
struct SessionPosition {
    int cluster = 0;  // LsnClstNw
    int lesson = 0;   // LsnNw
    int sentence = 0; // rndSnNo
};

// What the session needs from the main window (TWavOut implements it).
class SessionHost {
public:
    virtual ~SessionHost() = default;

    // --- first paint
    // ReadHttpCM: starts the background news fetch.
    virtual void startNewsFetch() = 0;
    // setProc(lsnClstChanged) and getLastConf on the settings dialog (a value that cannot be
    // read keeps its default and is reported at the start notice); a StoreError thrown here
    // ends the start-up.
    virtual void loadSettings() = 0;

    // --- lessons
    // loadLessonFile: on success loadedFileName() names the file. A file that cannot be opened
    // is the loader's to report (it sets abortClose and closes the window).
    virtual void loadLessonFile(const QString& path) = 0;
    // LoadedFlnm: the full path of the loaded lesson file, empty while none is loaded.
    virtual QString loadedFileName() const = 0;
    virtual int clusterCount() const = 0;           // LsnClstCt
    virtual int lessonCount(int cluster) const = 0; // lessons in that cluster
    virtual int sentenceCount() const = 0;          // ESnCt
    // The position as it stands now, for saving.
    virtual SessionPosition currentPosition() const = 0;

    // --- start-up screen
    // The restored level letter: checks rbSkL for 'L', rbSkH for 'H', rbSkM for 'M', and the
    // drill takes it as the letter to save.
    virtual void showLevel(char letter) = 0;
    // The drill's level letter to save at close ('L', 'M' or 'H'); the drill owns it.
    virtual char currentLevel() const = 0;
    // The restore, with every index already inside the loaded file: selLsnClstX(cluster),
    // lsnGotoGroup(0), showLsnTitle, lsnBackToTop, lsnGoto(lesson), rndSnNo = sentence; then
    // notPanelOn, the Not button "Load", the OK button "Continue", pnSkLv shown.
    virtual void restorePosition(const SessionPosition& position) = 0;
    // After the default lesson was loaded: notPanelOff, OK "Start", Not empty, pnSkLv shown.
    virtual void showStartState() = 0;
    // Tf_wait::showCount(count, true).
    virtual void showStartNotice(int count) = 0;
    // The Japanese notice of what the settings store could not read (values that fell back,
    // a damaged copy kept), shown before the start notice; by default as an error box.
    virtual void showStoreNotice(const QString& text) { reportError(text); }

    // --- close
    // A modal question with OK and Cancel; true for OK.
    virtual bool confirmClose(const QString& question) = 0;
    // TvovPlConfig_f::saveLastConf; throws svk::StoreError when the write fails.
    virtual void saveSettings() = 0;
    // The main window's size and place to keep for the next start (empty:
    // nothing to keep).
    virtual QString windowPlace() const { return {}; }
    // Tf_cm::ShowHttpCM(seconds); true when the news window was shown (news was fetched).
    virtual bool showNews(int seconds) = 0;
    // Tf_wait::showCount(count, false).
    virtual void showCloseNotice(int count) = 0;

    // A message box for an error the session reports and then goes on.
    virtual void reportError(const QString& message) = 0;
};

// The per-user lesson folder, ending in '/': on Windows "<AppData>/Zentorvik Soft/Saruvok/",
// else "<USERPROFILE>/AppData/Zentorvik Soft/Saruvok/"; else (and always elsewhere) the
// user's data folder (~/.local/share/Zentorvik Soft/Saruvok/). env reads an environment variable
// (default: the process environment).
QString perUserLessonFolder(const std::function<QString(const char*)>& env = {});

// The folder that holds the default lesson: the executable's folder when the lesson is there,
// else the installed "<prefix>/share/saruvok" beside "<prefix>/bin"; the executable's folder
// when neither has it.
QString programLessonFolder(const QString& executableFolder);

// Copies `from` to `to` replacing it atomically: a copy that fails leaves `to` as it was,
// and a symbolic link at `to` is replaced by the copy, never followed.
bool copyFileReplacing(const QString& from, const QString& to);

// ASCII letters compared without case, every other character exactly.
bool sameFileNameIgnoringAsciiCase(const QString& a, const QString& b);

class Session {
public:
    static constexpr const char* kDefaultLessonName = "default_lesson.svk";
    static constexpr const char* kDefaultLessonTextName = "default_lesson.txt";
    static constexpr double kDayBoundary = 0.14583333333333334; // 03:30 in days
    static constexpr int kNewsSeconds = 30;

    // programFolder holds the default lesson; perUserFolder receives its copy (empty: none).
    Session(SettingsStore& store, SessionHost& host, QString programFolder, QString perUserFolder,
            Clock clock = systemClock(), UnitRandom random = clockSeededRandom());

    // The session fields of the main window, with their start values (FormCreate).
    double sk2AcDt = 0;    // last usage day (start of that day, days since 30 Dec 1899)
    qint32 sk2AcCt = 0;    // number of usage days
    qint32 sk2AcCtLst = 0; // sk2AcCt as read at this start
    double sk2AcDtLst = 0; // sk2AcDt as read at this start

    // FormPaint: the start-up, on the first call only: startNewsFetch, loadSettings (its
    // error propagates and the remaining steps are skipped), the command-line lesson when
    // commandLineFile names an existing file, then getLastSession. Later calls do nothing.
    void firstPaint(const QString& commandLineFile);
    bool firstPaintPending() const { return firstPaintPending_; }

    // Reads the session values, restores the last lesson and its position or installs and
    // loads the default lesson, shows the start notice and counts the usage day.
    void getLastSession();

    // FormCloseQuery: whether the window may close. With abortClose set it closes at once.
    // Otherwise asks "終了しますか？"; on OK saves the settings and the session (a failed save
    // is reported and the close goes on), then shows the news page or the close notice.
    bool FormCloseQuery(bool abortClose);

    // Writes the seven session values.
    void saveLastSession();

    // Steps of getLastSession, public for the window and tests.
    // The first-value draw (count 0) and the usage day with its 03:30 boundary.
    void countUsageDay();
    // Whether the close shows the news page (first start, count mod 15 is 7, or a week since
    // the last usage day read at start).
    bool newsDue() const;
    // Copies the default lesson (and its text file) into the per-user folder when the program
    // folder has it; returns the path to load, empty when there is none.
    QString installDefaultLesson();

    static QString closeQuestion();

private:
    SettingsStore& store_;
    SessionHost& host_;
    QString programFolder_;
    QString perUserFolder_;
    Clock clock_;
    UnitRandom random_;
    bool firstPaintPending_ = true;
};

} // namespace svk
