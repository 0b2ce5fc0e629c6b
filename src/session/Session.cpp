// Session: start-up, restore, default lesson, usage days and close of the main window.
#include "session/Session.h"

#include "settings/SettingsStore.h"
#include "model/FileAccess.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <climits>
#include <cmath>
#include <random>

namespace svk {

namespace {

bool isFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Closes the key on every way out; a key opened only for reading has nothing to write.
class KeyReader {
public:
    explicit KeyReader(SettingsStore& store) : store_(store) {}
    ~KeyReader() {
        try {
            store_.closeKey();
        } catch (...) {
        }
    }
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

    // Each value by its row in the settings table; one that is missing or cannot be read
    // gives the row's default.
    QString text(std::string_view key) const {
        const StoredSetting& row = storedSetting(key);
        try {
            return store_.readString(storedName(row));
        } catch (const StoreError&) {
            return fellBack(row, storedText(row.text));
        }
    }
    qint32 integer(std::string_view key) const {
        const StoredSetting& row = storedSetting(key);
        try {
            return store_.readInteger(storedName(row));
        } catch (const StoreError&) {
            return fellBack(row, qint32(row.value));
        }
    }
    double date(std::string_view key) const {
        const StoredSetting& row = storedSetting(key);
        try {
            return store_.readDate(storedName(row));
        } catch (const StoreError&) {
            return fellBack(row, row.value);
        }
    }

    // Whether a value is there and of its row's kind.
    bool readable(std::string_view key) const {
        const StoredSetting& row = storedSetting(key);
        const QString name = storedName(row);
        if (!store_.valueExists(name)) return false;
        const ValueKind kind = store_.kindOf(name);
        switch (row.kind) {
        case StoredKind::Text:
            return kind == ValueKind::String;
        case StoredKind::Date:
            return kind == ValueKind::Binary && store_.readBinary(name).size() == 8;
        default:
            return kind == ValueKind::Integer;
        }
    }

private:
    // A value that is there but cannot be read is named in the store's report;
    // so is one missing from a damaged file, which the damage took (every
    // session value is written at each close).
    template <typename T> T fellBack(const StoredSetting& row, T fallback) const {
        const QString name = storedName(row);
        if (store_.valueExists(name) || !store_.report().damage.isEmpty())
            store_.noteFellBack(name);
        return fallback;
    }

    SettingsStore& store_;
};

// A count of zero or less gives max(count, 1) - 1 = 0, so the index is 0; otherwise the value is
// held in 0..count-1, e.g. 9 with count 5 gives 4 and -3 gives 0.
int clampIndex(qint32 value, int count) {
    return std::clamp<int>(value, 0, std::max(count, 1) - 1);
}

} // namespace

// The whole days from the fixed epoch to today plus the elapsed fraction of today, e.g. noon adds
// 43200000 / 86400000 = 0.5.
Clock systemClock() {
    return [] {
        const QDateTime now = QDateTime::currentDateTime();
        return double(QDate(1899, 12, 30).daysTo(now.date())) +
               now.time().msecsSinceStartOfDay() / 86400000.0;
    };
}

// The engine is held by a shared_ptr, so every copy of the returned function draws from one
// sequence instead of repeating it.
UnitRandom clockSeededRandom() {
    auto engine = std::make_shared<std::mt19937_64>(
        std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count()));
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

// With no env given, the process environment is read. An empty result means the data location is
// unknown, and the session then makes no per-user copy.
QString perUserLessonFolder(const std::function<QString(const char*)>& env) {
    const auto read = [&](const char* name) {
        return env ? env(name) : qEnvironmentVariable(name);
    };
#ifdef _WIN32
    const QString appData = read("AppData");
    if (!appData.isEmpty())
        return QDir::fromNativeSeparators(appData) + QStringLiteral("/Zentorvik Soft/Saruvok/");
    const QString profile = read("USERPROFILE");
    if (!profile.isEmpty())
        return QDir::fromNativeSeparators(profile) +
               QStringLiteral("/AppData/Zentorvik Soft/Saruvok/");
#else
    // Windows' variables mean nothing here: one set in the environment must
    // not move the learner's lessons, takes and history elsewhere.
    (void)read;
#endif
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) return {};
    return data + QStringLiteral("/Zentorvik Soft/Saruvok/");
}

// The executable's folder wins when it holds the lesson; otherwise the cleaned sibling folder is
// tried, e.g. "/usr/bin" gives "/usr/share/saruvok".
QString programLessonFolder(const QString& executableFolder) {
    const QDir exe(executableFolder);
    if (isFile(exe.filePath(QLatin1String(Session::kDefaultLessonName)))) return executableFolder;
    const QString installed = QDir::cleanPath(exe.filePath(QStringLiteral("../share/saruvok")));
    if (isFile(QDir(installed).filePath(QLatin1String(Session::kDefaultLessonName))))
        return installed;
    return executableFolder;
}

// The source is opened first, so a missing or unreadable source returns false with `to` untouched.
// The callback returns empty text on success and an error message otherwise.
bool copyFileReplacing(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return false;
    try {
        // A fresh temporary file renamed over `to`: a link planted there is
        // replaced, never written through, and a failed copy leaves `to` as it was.
        replaceFileAtomically(QFile::encodeName(to).toStdString(), [&](int fd) -> std::string {
            QByteArray chunk;
            // read() gives an empty array both at end of file and on error, so the device's error
            // state is checked after the loop.
            while (!(chunk = source.read(1 << 20)).isEmpty())
                if (!writeAll(fd, chunk.constData(), static_cast<size_t>(chunk.size())))
                    return std::strerror(errno);
            if (source.error() != QFileDevice::NoError) return source.errorString().toStdString();
            return {};
        });
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Lengths are compared first. Only 'A'..'Z' are folded by adding 32 ('D' becomes 'd'), so every
// other character, non-ASCII letters included, must match exactly.
bool sameFileNameIgnoringAsciiCase(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
    };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

Session::Session(SettingsStore& store, SessionHost& host, QString programFolder,
                 QString perUserFolder, Clock clock, UnitRandom random)
    : store_(store), host_(host), programFolder_(std::move(programFolder)),
      perUserFolder_(std::move(perUserFolder)), clock_(std::move(clock)),
      random_(std::move(random)) {}

QString Session::closeQuestion() {
    return QStringLiteral("終了しますか？");
}

void Session::firstPaint(const QString& commandLineFile) {
    // The flag is cleared after the news fetch starts but before loadSettings, so a StoreError
    // thrown there is not retried on a later paint.
    if (!firstPaintPending_) return;
    host_.startNewsFetch();
    firstPaintPending_ = false;
    host_.loadSettings(); // a store error ends the start-up here
    // A command-line lesson is loaded before the last session is read, so getLastSession keeps it
    // and restores a position only when it is the same file.
    if (isFile(commandLineFile)) host_.loadLessonFile(commandLineFile);
    getLastSession();
}

void Session::getLastSession() {
    bool keyOpen = false;
    try {
        // keyOpen stays false both when openKey reports no key and when it throws.
        keyOpen = store_.openKey(false);
    } catch (const StoreError& e) {
        // A store that can be neither read nor moved aside: go on as on a first start.
        host_.reportError(QString::fromUtf8(e.what()));
    }
    if (keyOpen) {
        KeyReader key(store_);
        const QString level = key.text("Sk2LvSv");
        // Only the first character counts, and anything but 'L' or 'H', an empty text included,
        // gives 'M', e.g. "Low" gives 'L' and "x" gives 'M'.
        const QChar first = level.isEmpty() ? QLatin1Char('M') : level.front();
        const char letter =
            first == QLatin1Char('L') ? 'L' : first == QLatin1Char('H') ? 'H' : 'M';
        sk2AcDt = key.date("LastAccessDate");
        sk2AcCt = key.integer("AccessCount");
        // The copies keep the values as read; countUsageDay changes sk2AcDt and sk2AcCt later, and
        // newsDue needs the originals.
        sk2AcDtLst = sk2AcDt;
        sk2AcCtLst = sk2AcCt;
        host_.showLevel(letter);

        const QString last = key.text("LastDorFileName");
        // After damage the notice says how the last lesson came back, and no more.
        const bool damaged = !store_.report().damage.isEmpty();
        if (damaged && !key.readable("LastDorFileName"))
            store_.noteLastPlace(StoreReport::LastPlace::Lost);
        if (isFile(last)) {
            if (host_.loadedFileName().isEmpty()) host_.loadLessonFile(last);
            const QString loaded = host_.loadedFileName();
            // A loaded file that differs from the stored one, e.g. a command-line lesson, keeps
            // its own start instead of the stored position.
            if (!loaded.isEmpty() && sameFileNameIgnoringAsciiCase(loaded, last)) {
                if (damaged) {
                    const bool placeRead = key.readable("LastLessonLevel") &&
                                           key.readable("LastLessonNo") &&
                                           key.readable("LastLessonSentence");
                    store_.noteLastPlace(placeRead ? StoreReport::LastPlace::Restored
                                                   : StoreReport::LastPlace::LessonOnly);
                }
                // The file may have changed since the position was saved: every index is
                // brought inside it. A missing index counts as 0.
                const int clusters = host_.clusterCount();
                SessionPosition p;
                p.cluster = clampIndex(key.integer("LastLessonLevel"), clusters);
                // The lesson count is asked for the already clamped cluster, and never when the
                // file has no clusters.
                const int lessons = clusters > 0 ? host_.lessonCount(p.cluster) : 0;
                p.lesson = clampIndex(key.integer("LastLessonNo"), lessons);
                p.sentence = clampIndex(key.integer("LastLessonSentence"), host_.sentenceCount());
                if (clusters > 0 && lessons > 0)
                    host_.restorePosition(p);
                else
                    host_.showStartState(); // a file without lessons has no position
            }
        }
    }

    // With no key and a store started afresh, the last lesson is reported lost even though no
    // value was read.
    if (!keyOpen && store_.report().startedAfresh)
        store_.noteLastPlace(StoreReport::LastPlace::Lost);
    // Reached when no lesson is loaded yet: no stored file, a stored path that is no longer a
    // file, or a load that failed.
    if (host_.loadedFileName().isEmpty()) {
        const QString lesson = installDefaultLesson();
        if (!lesson.isEmpty()) {
            host_.loadLessonFile(lesson);
            host_.showStartState();
        }
    }

    // What the store could not read, and where a damaged copy was kept.
    const StoreReport report = store_.takeReport();
    if (!report.empty()) host_.showStoreNotice(storeNoticeText(report));
    // The start notice shows the count as read; countUsageDay runs after it.
    host_.showStartNotice(sk2AcCt);
    countUsageDay();
}

void Session::countUsageDay() {
    // A count of zero is first replaced by a draw: r above 1/3 gives 2, r in (1/9, 1/3] gives 1,
    // otherwise it stays 0.
    if (sk2AcCt == 0) {
        const double r = random_();
        if (r > 1.0 / 3.0)
            sk2AcCt = 2;
        else if (r > 1.0 / 9.0)
            sk2AcCt = 1;
    }
    // The day starts at the boundary, not at midnight: a clock of 45000.10 gives floor(44999.954)
    // = 44999, so the early hours count toward the day before.
    const double dayStart = std::floor(clock_() - kDayBoundary);
    if (sk2AcDt < dayStart) {
        if (sk2AcCt < INT_MAX) // a stored count at the top stays there instead of overflowing
            ++sk2AcCt;
        sk2AcDt = dayStart;
    }
}

bool Session::newsDue() const {
    // True on a first start (count read as 0), when the count mod 15 is 7 (7, 22, 37, ...), or
    // when more than seven days passed since the usage day read at start.
    return sk2AcCtLst == 0 || sk2AcCt % 15 == 7 || clock_() > sk2AcDtLst + 7.0;
}

QString Session::installDefaultLesson() {
    // Each of the four paths is empty when its folder is empty, and isFile then rejects it.
    const QString programLesson =
        programFolder_.isEmpty() ? QString()
                                 : QDir(programFolder_).filePath(QLatin1String(kDefaultLessonName));
    const QString programText =
        programFolder_.isEmpty()
            ? QString()
            : QDir(programFolder_).filePath(QLatin1String(kDefaultLessonTextName));
    const QString userLesson =
        perUserFolder_.isEmpty() ? QString()
                                 : QDir(perUserFolder_).filePath(QLatin1String(kDefaultLessonName));
    const QString userText =
        perUserFolder_.isEmpty()
            ? QString()
            : QDir(perUserFolder_).filePath(QLatin1String(kDefaultLessonTextName));

    // The per-user copy is replaced by the program's on every run, and the text file is copied
    // only after the lesson copy succeeded.
    if (isFile(programLesson) && !userLesson.isEmpty() && QDir().mkpath(perUserFolder_)) {
        if (copyFileReplacing(programLesson, userLesson) && isFile(programText))
            copyFileReplacing(programText, userText);
    }
    // The per-user copy is preferred; when the copy fails, a copy left by an earlier run is still
    // loaded.
    if (isFile(userLesson)) return userLesson;
    if (isFile(programLesson)) return programLesson;
    return {};
}

bool Session::FormCloseQuery(bool abortClose) {
    // With abortClose set nothing is asked, saved or shown.
    if (abortClose) return true;
    if (!host_.confirmClose(closeQuestion())) return false;
    try {
        // Each save has its own try, so a failed settings write still lets the session values be
        // written and the close go on.
        host_.saveSettings();
    } catch (const std::exception& e) {
        host_.reportError(QString::fromUtf8(e.what()));
    }
    try {
        saveLastSession();
    } catch (const std::exception& e) {
        host_.reportError(QString::fromUtf8(e.what()));
    }
    bool newsShown = false;
    if (newsDue()) newsShown = host_.showNews(kNewsSeconds);
    // The close notice appears only when no news window was shown, whether news was not due or
    // none was fetched.
    if (!newsShown) host_.showCloseNotice(sk2AcCt);
    return true;
}

void Session::saveLastSession() {
    // When the key cannot be opened for writing, nothing is written and nothing is thrown.
    if (!store_.openKey(true)) return;
    const SessionPosition p = host_.currentPosition();
    try {
        const auto name = [](std::string_view key) { return storedName(storedSetting(key)); };
        store_.writeString(name("LastDorFileName"), host_.loadedFileName());
        store_.writeInteger(name("LastLessonLevel"), p.cluster);
        store_.writeInteger(name("LastLessonNo"), p.lesson);
        store_.writeInteger(name("LastLessonSentence"), p.sentence);
        store_.writeString(name("Sk2LvSv"), QString(QLatin1Char(host_.currentLevel())));
        store_.writeDate(name("LastAccessDate"), sk2AcDt);
        store_.writeInteger(name("AccessCount"), sk2AcCt);
        const QString place = host_.windowPlace();
        // An empty place writes nothing, so a place kept by an earlier close stays in the store.
        if (!place.isEmpty()) store_.writeString(name("WindowPlace"), place);
    } catch (...) {
        // The key is closed before the error propagates, so it is not left open after a failed
        // write.
        store_.closeKey();
        throw;
    }
    store_.closeKey();
}

} // namespace svk
