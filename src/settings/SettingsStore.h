// SettingsStore: the per-user settings key "\SOFTWARE\Zentorvik Soft\Saruvok1\LessonConfig"
// with typed values (32-bit integer, string, binary). On Windows it is that registry key under
// HKEY_CURRENT_USER; elsewhere a small JSON file that keeps each value's kind, written atomically.
#pragma once

#include "runner/SettingsTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <stdexcept>
#include <utility>

namespace svk {

// A read of a missing value or of a value of another kind, or a failed write.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ValueKind { Integer, String, Binary };

// What reading the store found wrong, for the notice the learner sees at start
// (storeNoticeText). Everything that could still be read was kept.
struct StoreReport {
    QStringList damage;   // technical reasons: why (part of) the file could not be read
    QString keptCopy;     // where a copy of the damaged file was kept (empty: none)
    QStringList fellBack; // values that could not be read and took their defaults
    bool startedAfresh = false; // nothing could be read: every value is at its default
    // How the last lesson and its position came back from a damaged store;
    // told by the session, so the notice never claims what did not happen.
    enum class LastPlace { NotTold, Restored, LessonOnly, Lost };
    LastPlace lastPlace = LastPlace::NotTold;
    bool empty() const { return damage.isEmpty() && fellBack.isEmpty(); }
};

// The Japanese notice for a report: what was wrong, which values fell back and
// where the damaged copy was kept, with the technical reasons below.
QString storeNoticeText(const StoreReport& report);

// The host names the news page and the home page are fetched from by default (the settings
// table's NewsHost and HomeHost). (The same names as the news module's own defaults, kept under
// names of their own here so both headers can be included together.)
inline constexpr const char* kStoreDefaultNewsHost = storedSetting("NewsHost").text.data();
inline constexpr const char* kStoreDefaultHomeHost = storedSetting("HomeHost").text.data();

// A row of the settings table as the store and the windows use it: its store name, and a
// caption or default text (UTF-8) as a QString.
inline QString storedName(const StoredSetting& s) {
    return QString::fromLatin1(s.key.data(), qsizetype(s.key.size()));
}
inline QString storedText(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Usage, like a registry key:
//   SettingsStore store;                       // the user's real store
//   if (store.openKey(false)) {                // false: do not create a missing key
//       int n = store.readInteger("AccessCount");   // throws StoreError when missing/other kind
//       store.closeKey();
//   }
//   store.openKey(true); store.writeInteger("AccessCount", 3); store.closeKey(); // commits
//
// Value names compare without letter case; a write under another spelling replaces the value
// and keeps the first spelling. Writes are kept in memory while the key is open and reach the
// disk in one atomic replace when the key is closed (closeKey throws StoreError when that
// fails, and the previous file stays as it was). Reads see the writes made since opening.
class SettingsStore {
public:
    static constexpr const char* kKeyPath = "\\SOFTWARE\\Zentorvik Soft\\Saruvok1\\LessonConfig";

    // The user's store: the registry key on Windows; on other systems
    // <XDG config folder>/Zentorvik Soft/Saruvok1/LessonConfig.json.
    SettingsStore();
    // A store kept in the given file (tests, other platforms). Not used on Windows.
    explicit SettingsStore(QString filePath);
    ~SettingsStore();

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    static QString defaultFilePath();
    QString filePath() const { return path_; }

    // Opens the key. With create false a missing key gives false and nothing can be read.
    // With create true a missing key is created (on disk at the next closeKey); false means it
    // could not be (for instance the folder cannot be made).
    // A store file that cannot be read as a whole is kept as "<name>.broken-<time>"; every
    // value that can still be read from it (a cut-off file, single values of a wrong form)
    // is kept and written back at the next close, and the key counts as missing only when
    // nothing could be read. The message goes to the notice handler and to report().
    bool openKey(bool create);
    // Writes pending changes (atomically) and closes. Throws StoreError when the write fails;
    // the key is closed either way.
    void closeKey();
    bool isOpen() const { return open_; }

    bool valueExists(const QString& name) const;
    // The kind of a value; throws StoreError when it is missing.
    ValueKind kindOf(const QString& name) const;
    // Names in their stored spelling and order.
    QStringList valueNames() const;

    qint32 readInteger(const QString& name) const;
    QString readString(const QString& name) const;
    QByteArray readBinary(const QString& name) const;
    // A bool is a 32-bit integer, on when not 0.
    bool readBool(const QString& name) const { return readInteger(name) != 0; }
    // A date-time is 8 bytes of binary: an IEEE-754 double, little-endian, in days since
    // 30 Dec 1899 00:00 local time. Another length is a read of the wrong kind.
    double readDate(const QString& name) const;

    void writeInteger(const QString& name, qint32 value);
    void writeString(const QString& name, const QString& value);
    void writeBinary(const QString& name, const QByteArray& value);
    void writeBool(const QString& name, bool value) { writeInteger(name, value ? 1 : 0); }
    void writeDate(const QString& name, double days);

    // Where the store reports that it moved a broken file aside (the app shows a message box).
    // Until a handler is set, messages go to qWarning and are kept; setting the handler hands
    // it the kept ones, so a store read before the windows exist still reaches the learner.
    void setNoticeHandler(std::function<void(const QString&)> handler);

    // What reading found wrong since the last takeReport(); readers add the names of the
    // values that fell back to their defaults (noteFellBack).
    const StoreReport& report() const { return report_; }
    StoreReport takeReport() { return std::exchange(report_, {}); }
    void noteFellBack(const QString& name);
    void noteLastPlace(StoreReport::LastPlace place) { report_.lastPlace = place; }
    void noteDamage(const QString& why);

    // The news and home hosts, with their defaults when missing or unreadable. Each call opens
    // and closes the key (use them while the key is closed).
    QString newsHost();
    QString homeHost();

private:
    struct Value {
        QString name; // spelling of the first write
        ValueKind kind = ValueKind::Integer;
        qint32 integer = 0;
        QString text;
        QByteArray bytes;
        int order = 0;
    };
    const Value& find(const QString& name, ValueKind kind) const;
    Value& slot(const QString& name);
    bool loadFile();
    void saveFile();
    void notice(const QString& message);
    QString hostValue(const StoredSetting& row);

    QString path_;
    bool open_ = false;
    bool dirty_ = false;
    bool exists_ = false;
    int nextOrder_ = 0;
    std::map<QString, Value> values_; // by lower-case name
    std::function<void(const QString&)> noticeHandler_;
    QStringList pendingNotices_;
    StoreReport report_;
#ifdef Q_OS_WIN
    void* hkey_ = nullptr;
#endif
};

} // namespace svk
