// SettingsStore: the typed per-user settings key; registry on Windows, a JSON file elsewhere.
#include "settings/SettingsStore.h"

#include "model/FileAccess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace svk {

namespace {

// Gives the kind word that saveFile writes into each value's "kind" field and that loadFile
// matches when reading it back; find also uses it in its mismatch message. A value outside the
// three kinds gives an empty string. Only the file-store branch calls it, so the registry build
// would otherwise warn that it is unused.
[[maybe_unused]] QString kindName(ValueKind kind) {
    switch (kind) {
    case ValueKind::Integer:
        return QStringLiteral("integer");
    case ValueKind::String:
        return QStringLiteral("string");
    case ValueKind::Binary:
        return QStringLiteral("binary");
    }
    return {};
}

// Copies the double's bit pattern into a 64-bit integer and emits its bytes least significant
// first, so the eight stored bytes have the same order on any host. For example, 1.0 has the bits
// 0x3FF0000000000000 and gives 00 00 00 00 00 00 F0 3F.
QByteArray doubleToBytes(double days) {
    quint64 bits = 0;
    std::memcpy(&bits, &days, sizeof bits);
    QByteArray out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[i] = char((bits >> (8 * i)) & 0xff);
    return out;
}

// The inverse of doubleToBytes. It needs at least eight bytes; readDate calls it only after
// checking that there are exactly eight.
double bytesToDouble(const QByteArray& in) {
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= quint64(quint8(in[i])) << (8 * i);
    double days = 0;
    std::memcpy(&days, &bits, sizeof days);
    return days;
}

} // namespace

// On Windows the default "path" is only a descriptive key name; the registry branch opens its own
// fixed subkey and never uses path_ as a file.
SettingsStore::SettingsStore() : SettingsStore(defaultFilePath()) {}

// Only the path is kept; nothing is read until openKey.
SettingsStore::SettingsStore(QString filePath) : path_(std::move(filePath)) {}

// Closing the file store may save, and saving may throw. A destructor must not let that escape, so
// a StoreError is logged instead, and the unsaved values are lost.
SettingsStore::~SettingsStore() {
    if (open_) {
        try {
            closeKey();
        } catch (const StoreError& e) {
            qWarning("%s", e.what());
        }
    }
}

// Elsewhere than Windows the file sits under Qt's generic config location, or under ~/.config when
// Qt reports none.
QString SettingsStore::defaultFilePath() {
#ifdef Q_OS_WIN
    return QString::fromLatin1("HKEY_CURRENT_USER") + QString::fromLatin1(kKeyPath);
#else
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Zentorvik Soft/Saruvok1/LessonConfig.json");
#endif
}

// Installing a handler first delivers, in arrival order, the notices that were queued while there
// was none. The queue is emptied before delivery, so a later handler never gets them again. An
// empty handler leaves the queue as it is.
void SettingsStore::setNoticeHandler(std::function<void(const QString&)> handler) {
    noticeHandler_ = std::move(handler);
    if (!noticeHandler_) return;
    const QStringList pending = std::exchange(pendingNotices_, {});
    for (const QString& message : pending)
        noticeHandler_(message);
}

// With a handler the message goes straight to it. Without one it is logged and also queued for the
// next setNoticeHandler.
void SettingsStore::notice(const QString& message) {
    if (noticeHandler_) {
        noticeHandler_(message);
        return;
    }
    qWarning("%s", qUtf8Printable(message));
    pendingNotices_ << message; // shown once someone can show it
}

// A date is stored as an eight-byte binary value, and any other length is refused. A missing value
// or one of another kind already throws inside readBinary.
double SettingsStore::readDate(const QString& name) const {
    const QByteArray bytes = readBinary(name);
    if (bytes.size() != 8)
        throw StoreError(QStringLiteral("設定値 %1 は日付ではありません").arg(name).toStdString());
    return bytesToDouble(bytes);
}

void SettingsStore::writeDate(const QString& name, double days) {
    writeBinary(name, doubleToBytes(days));
}

// Each name is recorded once, in the order it was first seen; storeNoticeText lists them in that
// order.
void SettingsStore::noteFellBack(const QString& name) {
    if (!report_.fellBack.contains(name)) report_.fellBack << name;
}

// A repeated reason is kept only once. loadFile adds its own problems directly, without this
// check.
void SettingsStore::noteDamage(const QString& why) {
    if (!report_.damage.contains(why)) report_.damage << why;
}

namespace {

// What a learner calls a stored value: the caption it has on screen, with the
// store's own name after it for whoever looks into the file.
QString valueCaption(const QString& name) {
    // For a name the table does not know, or one without an on-screen caption, the learner sees
    // the bare store name; otherwise the caption comes first and the store name follows in
    // full-width parentheses.
    const StoredSetting* row = findStoredSetting(name.toStdString());
    if (row == nullptr || row->noticeName.empty()) return name;
    return QStringLiteral("%1（%2）").arg(storedText(row->noticeName), name);
}

} // namespace

// The opening sentence is picked by severity: starting afresh outranks partial damage, which
// outranks single values reset. After it come the session's line, the path of any kept copy, one
// bullet line per reset value and the raw damage details joined by semicolons.
QString storeNoticeText(const StoreReport& report) {
    QString text;
    if (report.startedAfresh) {
        text = QStringLiteral("設定ファイルが壊れていて読めなかったため、初期設定で始めます。");
    } else if (!report.damage.isEmpty()) {
        text = QStringLiteral(
            "設定ファイルの一部が壊れていました。読める設定はすべてそのまま使います。");
    } else {
        text = QStringLiteral(
            "設定ファイルに読めない値がありました。その値だけを初期値に戻しました。");
    }
    // Only what the start really did: the session says how the last lesson came back.
    switch (report.lastPlace) {
    // The session did not say how the last lesson came back, so nothing is added about it.
    case StoreReport::LastPlace::NotTold:
        break;
    case StoreReport::LastPlace::Restored:
        text += QStringLiteral("\n前回のレッスンと位置は復元しました。");
        break;
    case StoreReport::LastPlace::LessonOnly:
        text += QStringLiteral("\n前回のレッスンは開きましたが、位置は一部しか読めませんでした。"
                               "読めなかった値は初期値にしています。");
        break;
    case StoreReport::LastPlace::Lost:
        text += QStringLiteral("\n前回のレッスンと位置は読めなかったため、復元できませんでした。");
        break;
    }
    if (!report.keptCopy.isEmpty())
        text += QStringLiteral("\n\n壊れたファイルは次の場所に残してあります:\n%1")
                    .arg(QDir::toNativeSeparators(report.keptCopy));
    if (!report.fellBack.isEmpty()) {
        QStringList names;
        for (const QString& name : report.fellBack)
            names << valueCaption(name);
        text += QStringLiteral("\n\n初期値に戻した設定:\n・%1").arg(names.join(QStringLiteral("\n・")));
    }
    if (!report.damage.isEmpty())
        text += QStringLiteral("\n\n詳細: %1").arg(report.damage.join(QStringLiteral("; ")));
    return text;
}

// Opens without creating, so asking for a host never makes the key. A missing key, a missing
// value, a blank or whitespace-only value, or any StoreError all give the row's built-in text.
// When openKey itself throws, the key is not open and the closeKey below returns at once.
QString SettingsStore::hostValue(const StoredSetting& row) {
    const QString name = storedName(row);
    QString host;
    try {
        if (openKey(false)) {
            if (valueExists(name)) host = readString(name).trimmed();
            closeKey();
        }
    } catch (const StoreError&) {
        host.clear();
        closeKey(); // only read: nothing to write
    }
    return host.isEmpty() ? storedText(row.text) : host;
}

QString SettingsStore::newsHost() {
    return hostValue(storedSetting("NewsHost"));
}
QString SettingsStore::homeHost() {
    return hostValue(storedSetting("HomeHost"));
}

#ifndef Q_OS_WIN

// ---- file store --------------------------------------------------------------------------

bool SettingsStore::openKey(bool create) {
    // A key that is already open is not reloaded, so values written since the open stay in memory.
    // Each fresh open drops the in-memory values and reads the file again.
    if (open_) return true;
    values_.clear();
    nextOrder_ = 0;
    dirty_ = false;
    // loadFile can throw StoreError, for an unreadable file or damage it could not set aside; the
    // key then stays closed.
    exists_ = loadFile();
    if (!exists_) {
        if (!create) return false;
        // The folder is made only when creating. If it cannot be made, the open fails and no key
        // exists.
        if (!QDir().mkpath(QFileInfo(path_).absolutePath())) return false;
        dirty_ = true; // a created key reaches the disk even when nothing is written to it
    }
    open_ = true;
    return true;
}

// open_ and dirty_ are cleared before the save. A saveFile that throws therefore still leaves the
// key closed, and the next open rereads the disk, so the values written in memory are dropped.
void SettingsStore::closeKey() {
    if (!open_) return;
    open_ = false;
    if (dirty_) {
        dirty_ = false;
        saveFile();
    }
}

namespace {

// A cut-off file keeps the values before the cut: the text up to the last
// complete value, with the list and the object closed again.
QJsonDocument salvageValues(const QByteArray& bytes) {
    // Works backwards through the positions of '}', for at most 4096 of them. It cuts the text
    // just after each one and appends "]}" to close the list and the root object; the first cut
    // that parses as an object with a "values" array wins. For example, in a file cut off inside
    // its third value, the last '}' ends the second value, so two values are kept. If no cut
    // parses, an empty document is returned.
    qsizetype end = bytes.size();
    for (int tries = 0; tries < 4096; ++tries) {
        end = bytes.lastIndexOf('}', end - 1);
        if (end < 0) break;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes.left(end + 1) + "]}", &error);
        if (error.error == QJsonParseError::NoError && doc.isObject() &&
            doc.object().value(QStringLiteral("values")).isArray())
            return doc;
    }
    return {};
}

} // namespace

// Returns true when values_ now holds the file's values. Returns false when the store counts as
// missing: no file, a folder at the path, or a broken file moved aside. It throws when the file
// has to be left untouched.
bool SettingsStore::loadFile() {
    QFile file(path_);
    // A dangling link is a missing store (the save replaces the link).
    if (!file.exists() || !QFileInfo::exists(path_)) return false;
    // A folder at the path is recorded once as damage and as a fresh start. Returning false lets a
    // creating open carry on, and the later save then fails on the folder.
    if (QFileInfo(path_).isDir()) {
        // Nothing of ours to read or keep; the close reports that it cannot write there.
        const QString why = QStringLiteral("%1 is a folder").arg(QDir::toNativeSeparators(path_));
        if (!report_.damage.contains(why)) {
            report_.damage << why;
            report_.startedAfresh = true;
        }
        return false;
    }
    QStringList problems;
    std::map<QString, Value> loaded;
    int order = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable is not unparseable: leave the file where it is and never write over it.
        throw StoreError(QStringLiteral("設定ファイル %1 を読めません: %2")
                             .arg(QDir::toNativeSeparators(path_), file.errorString())
                             .toStdString());
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError parseError{};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // The parse error's message and byte offset are recorded, and then a salvage is tried. If that
    // fails too, the null document takes the branch below, whose "no list of values" is skipped
    // because a problem is already recorded.
    if (parseError.error != QJsonParseError::NoError) {
        problems
            << QStringLiteral("%1 at byte %2").arg(parseError.errorString()).arg(parseError.offset);
        doc = salvageValues(bytes);
    }
    if (!doc.isObject() || !doc.object().value(QStringLiteral("values")).isArray()) {
        if (problems.isEmpty()) problems << QStringLiteral("no list of values");
    } else {
        const QJsonArray list = doc.object().value(QStringLiteral("values")).toArray();
        // order advances for every item, even a rejected one, and nextOrder_ later starts after
        // all of them, so new values always come after the file's own.
        for (const QJsonValue& item : list) {
            const QJsonObject o = item.toObject();
            const QString name = o.value(QStringLiteral("name")).toString();
            const QString kind = o.value(QStringLiteral("kind")).toString();
            const QJsonValue v = o.value(QStringLiteral("value"));
            Value value;
            value.name = name;
            value.order = order++;
            QString problem;
            if (!item.isObject() || name.isEmpty()) {
                problem = QStringLiteral("a value without a name");
            } else if (kind == QLatin1String("integer")) {
                // Values that are not numbers become NaN, and NaN != floor(NaN), so they fail the
                // check. A number must also be whole and fit in 32 bits: 2.5 and 3000000000 are
                // both refused.
                const double d = v.toDouble(std::numeric_limits<double>::quiet_NaN());
                if (!v.isDouble() || d != std::floor(d) || d < std::numeric_limits<qint32>::min() ||
                    d > std::numeric_limits<qint32>::max())
                    problem = QStringLiteral("%1 is not a 32-bit integer").arg(name);
                value.kind = ValueKind::Integer;
                value.integer = v.isDouble() && problem.isEmpty() ? qint32(d) : 0;
            } else if (kind == QLatin1String("string")) {
                if (!v.isString()) problem = QStringLiteral("%1 is not a string").arg(name);
                value.kind = ValueKind::String;
                value.text = v.toString();
            } else if (kind == QLatin1String("binary")) {
                // A non-string value gives an empty hex text that passes all_of, but the isString
                // test still refuses it. An odd length such as "0A1", or a character outside 0-9,
                // a-f and A-F, is refused too.
                const QByteArray hex = v.toString().toLatin1();
                const bool hexOnly = std::all_of(hex.begin(), hex.end(), [](char c) {
                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                           (c >= 'A' && c <= 'F');
                });
                if (!v.isString() || hex.size() % 2 != 0 || !hexOnly)
                    problem = QStringLiteral("%1 is not hexadecimal").arg(name);
                value.kind = ValueKind::Binary;
                value.bytes = QByteArray::fromHex(hex);
            } else {
                problem = QStringLiteral("%1 has an unknown kind").arg(name);
            }
            // A refused value is noted as reset and left out, so its reader later finds it missing
            // and takes its default.
            if (!problem.isEmpty()) {
                // This value alone is lost: its reader takes its default.
                problems << problem;
                if (!name.isEmpty()) noteFellBack(name);
                continue;
            }
            // Keys are case-folded so that lookups ignore letter case as the registry does.
            // emplace never replaces an existing key.
            loaded.emplace(name.toCaseFolded(), value); // the first of two spellings wins
        }
    }
    // A clean file is taken as it is and is not marked dirty, so closing writes nothing unless
    // some value is written.
    if (problems.isEmpty()) {
        values_ = std::move(loaded);
        nextOrder_ = order;
        return true;
    }
    // The copy's name gets the local time down to milliseconds, so a later failure does not
    // overwrite an earlier copy.
    const QString aside =
        path_ + QStringLiteral(".broken-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString problem = problems.join(QStringLiteral("; "));
    report_.damage << problems;
    // When some values survived, they are used only if a copy of the damaged file could be made
    // first. dirty_ makes the next close rewrite the file with just the readable values.
    if (!loaded.empty()) {
        // Keep what could be read: a copy of the damaged file stays beside it, and the
        // readable values replace it at the next close of the key.
        if (QFile::copy(path_, aside)) {
            report_.keptCopy = aside;
            notice(QStringLiteral("設定ファイルの一部が壊れていたため、読める値だけを使います。"
                                  "壊れたファイルは %1 に残しました。(%2)")
                       .arg(QDir::toNativeSeparators(aside), problem));
            values_ = std::move(loaded);
            nextOrder_ = order;
            dirty_ = true;
            return true;
        }
        // No copy could be made: read the values, but leave the file as it is.
        notice(QStringLiteral("設定ファイル %1 の一部が壊れています。(%2)")
                   .arg(QDir::toNativeSeparators(path_), problem));
        // Without a copy the readable values are thrown away as well, and the open fails, so no
        // close can write over the damaged file.
        throw StoreError(QStringLiteral("設定ファイル %1 を読めません")
                             .arg(QDir::toNativeSeparators(path_))
                             .toStdString());
    }
    // With nothing readable, the file is renamed aside and the store starts empty. false then lets
    // a creating open make a new file, while a plain open reports the key missing.
    if (QFile::rename(path_, aside)) {
        report_.keptCopy = aside;
        report_.startedAfresh = true;
        notice(QStringLiteral("設定ファイルが壊れていたため、%1 に移して初期設定で始めます。(%2)")
                   .arg(QDir::toNativeSeparators(aside), problem));
        return false;
    }
    // It could not be moved: keep it untouched and refuse to write over it.
    notice(QStringLiteral("設定ファイル %1 が壊れていて、移動もできません。(%2)")
               .arg(QDir::toNativeSeparators(path_), problem));
    throw StoreError(QStringLiteral("設定ファイル %1 を読めません")
                         .arg(QDir::toNativeSeparators(path_))
                         .toStdString());
}

// The output order is session values first, then all others by order, which is their place in the
// file or, for new ones, the order they were first written.
void SettingsStore::saveFile() {
    std::vector<const Value*> ordered;
    for (const auto& [key, value] : values_)
        ordered.push_back(&value);
    // The session's values (the last lesson and its position) lead the file,
    // so a file cut off part way still holds what a learner misses most.
    const auto session = [](const Value* v) {
        const StoredSetting* row = findStoredSetting(v->name.toStdString());
        return row != nullptr && row->group == SettingGroup::Session;
    };
    // stable_sort with "return sa" puts a session value before a non-session one; otherwise the
    // earlier order comes first.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const Value* a, const Value* b) {
        const bool sa = session(a), sb = session(b);
        if (sa != sb) return sa;
        return a->order < b->order;
    });
    QJsonArray list;
    for (const Value* v : ordered) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), v->name);
        o.insert(QStringLiteral("kind"), kindName(v->kind));
        switch (v->kind) {
        case ValueKind::Integer:
            o.insert(QStringLiteral("value"), v->integer);
            break;
        case ValueKind::String:
            o.insert(QStringLiteral("value"), v->text);
            break;
        case ValueKind::Binary:
            o.insert(QStringLiteral("value"), QString::fromLatin1(v->bytes.toHex()));
            break;
        }
        list.append(o);
    }
    QJsonObject root;
    // The root also records the key path; loadFile reads only "values" and ignores it.
    root.insert(QStringLiteral("key"), QString::fromLatin1(kKeyPath));
    root.insert(QStringLiteral("values"), list);
    const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Indented);

    // The result of mkpath is not checked here; a missing folder shows up as a failed replace
    // below.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // A link to an existing store is written through (the learner's own
    // arrangement); a dangling link counts as a missing store and is replaced.
    QString target = path_;
    const QFileInfo info(path_);
    // A link whose target exists is written through to that target, so the link stays. A dangling
    // link keeps target as path_ and is replaced by a plain file.
    if (info.isSymLink() && info.exists()) target = info.canonicalFilePath();
    try {
        // Every write, the flush to disk and the rename are checked; on any
        // failure the old store stays exactly as it was.
        replaceFileAtomically(QFile::encodeName(target).toStdString(), [&](int fd) {
            // The callback returns an empty string when every byte was written, or the errno text
            // otherwise. Any exception from the replace becomes a StoreError with its text
            // appended.
            return writeAll(fd, data.constData(), static_cast<size_t>(data.size()))
                       ? std::string()
                       : std::string(std::strerror(errno));
        });
    } catch (const std::exception& e) {
        throw StoreError(QStringLiteral("設定を保存できませんでした。ディスクの空きが足りないか、"
                                        "書き込みが許されていない可能性があります。\n"
                                        "前回までの設定はそのまま残っています。\n\n%1")
                             .arg(QString::fromLocal8Bit(e.what()))
                             .toStdString());
    }
    // Reached only after a successful replace.
    exists_ = true;
}

// Every failure throws a StoreError naming the value: a closed key, a missing name, or a kind
// other than the one asked for.
const SettingsStore::Value& SettingsStore::find(const QString& name, ValueKind kind) const {
    if (!open_) throw StoreError("設定キーが開かれていません");
    const auto it = values_.find(name.toCaseFolded());
    if (it == values_.end())
        throw StoreError(QStringLiteral("設定値 %1 がありません").arg(name).toStdString());
    if (it->second.kind != kind)
        throw StoreError(QStringLiteral("設定値 %1 の種類が違います (%2 ではなく %3)")
                             .arg(name, kindName(kind), kindName(it->second.kind))
                             .toStdString());
    return it->second;
}

// Marks the store dirty before anything is written. A new name keeps the caller's spelling and
// takes the next order. An existing one keeps its first spelling and place, and its old contents
// are cleared, so a change of kind leaves nothing stale behind.
SettingsStore::Value& SettingsStore::slot(const QString& name) {
    if (!open_) throw StoreError("設定キーが開かれていません");
    dirty_ = true;
    auto [it, inserted] = values_.try_emplace(name.toCaseFolded());
    if (inserted) {
        it->second.name = name;
        it->second.order = nextOrder_++;
    }
    it->second.text.clear();
    it->second.bytes.clear();
    it->second.integer = 0;
    return it->second;
}

// Unlike the readers, a closed key answers false instead of throwing.
bool SettingsStore::valueExists(const QString& name) const {
    return open_ && values_.count(name.toCaseFolded()) != 0;
}

ValueKind SettingsStore::kindOf(const QString& name) const {
    const auto it = values_.find(name.toCaseFolded());
    if (!open_ || it == values_.end())
        throw StoreError(QStringLiteral("設定値 %1 がありません").arg(name).toStdString());
    return it->second.kind;
}

// Names come back in stored order, with their original spelling, not in the case-folded map order.
QStringList SettingsStore::valueNames() const {
    std::vector<const Value*> ordered;
    for (const auto& [key, value] : values_)
        ordered.push_back(&value);
    std::sort(ordered.begin(), ordered.end(),
              [](const Value* a, const Value* b) { return a->order < b->order; });
    QStringList names;
    for (const Value* v : ordered)
        names << v->name;
    return names;
}

// The read is done by find, with the kind check that both read functions below rely on as well.
qint32 SettingsStore::readInteger(const QString& name) const {
    return find(name, ValueKind::Integer).integer;
}

QString SettingsStore::readString(const QString& name) const {
    return find(name, ValueKind::String).text;
}

QByteArray SettingsStore::readBinary(const QString& name) const {
    return find(name, ValueKind::Binary).bytes;
}

// The write goes only into memory; it reaches the disk at the next closeKey.
void SettingsStore::writeInteger(const QString& name, qint32 value) {
    Value& v = slot(name);
    v.kind = ValueKind::Integer;
    v.integer = value;
}

void SettingsStore::writeString(const QString& name, const QString& value) {
    Value& v = slot(name);
    v.kind = ValueKind::String;
    v.text = value;
}

void SettingsStore::writeBinary(const QString& name, const QByteArray& value) {
    Value& v = slot(name);
    v.kind = ValueKind::Binary;
    v.bytes = value;
}

#else

// ---- registry store (Windows) ------------------------------------------------------------
// Values are read and written straight in the key; the registry keeps the kinds itself
// (REG_DWORD, REG_SZ, REG_BINARY) and compares names without letter case.

namespace {
// The per-user subkey under HKEY_CURRENT_USER that both openKey paths use.
const wchar_t* kRegistrySubKey = L"SOFTWARE\\Zentorvik Soft\\Saruvok1\\LessonConfig";

std::wstring wide(const QString& s) {
    return s.toStdWString();
}

// The Win32 status code is appended in parentheses after the message.
StoreError regError(const QString& what, LONG code) {
    return StoreError(QStringLiteral("%1 (%2)").arg(what).arg(code).toStdString());
}
} // namespace

// RegCreateKeyExW opens the key if it exists and makes it otherwise; without create the key is
// only opened. Any failure returns false, and unlike the file store this open never throws.
bool SettingsStore::openKey(bool create) {
    if (open_) return true;
    HKEY key = nullptr;
    LONG rc;
    if (create)
        rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRegistrySubKey, 0, nullptr, 0,
                             KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    else
        rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRegistrySubKey, 0, KEY_READ | KEY_WRITE, &key);
    if (rc != ERROR_SUCCESS) return false;
    hkey_ = key;
    open_ = true;
    return true;
}

// Nothing is buffered: each write is already in the registry, so closing only releases the handle.
void SettingsStore::closeKey() {
    if (!open_) return;
    open_ = false;
    RegCloseKey(static_cast<HKEY>(hkey_));
    hkey_ = nullptr;
}

namespace {
// The first query finds the type and size, the second reads into a buffer of that size. For a
// wanted REG_SZ, a REG_EXPAND_SZ is accepted as well, and it is returned unexpanded.
QByteArray queryValue(void* hkey, const QString& name, DWORD wantedType, bool open) {
    if (!open) throw StoreError("設定キーが開かれていません");
    const std::wstring n = wide(name);
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExW(static_cast<HKEY>(hkey), n.c_str(), nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        throw StoreError(QStringLiteral("設定値 %1 がありません").arg(name).toStdString());
    const bool stringKinds = type == REG_SZ || type == REG_EXPAND_SZ;
    if (!(type == wantedType || (wantedType == REG_SZ && stringKinds)))
        throw StoreError(QStringLiteral("設定値 %1 の種類が違います").arg(name).toStdString());
    QByteArray data(int(size), '\0');
    rc = RegQueryValueExW(static_cast<HKEY>(hkey), n.c_str(), nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &size);
    if (rc != ERROR_SUCCESS) throw regError(QStringLiteral("設定値 %1 を読めません").arg(name), rc);
    // The second call reports how many bytes it actually wrote, and the buffer is cut to that.
    data.resize(int(size));
    return data;
}

void setValue(void* hkey, bool open, const QString& name, DWORD type, const void* data,
              DWORD size) {
    if (!open) throw StoreError("設定キーが開かれていません");
    const std::wstring n = wide(name);
    const LONG rc = RegSetValueExW(static_cast<HKEY>(hkey), n.c_str(), 0, type,
                                   static_cast<const BYTE*>(data), size);
    if (rc != ERROR_SUCCESS) throw regError(QStringLiteral("設定値 %1 を書けません").arg(name), rc);
}
} // namespace

// A query with no output buffers only tests whether the value exists.
bool SettingsStore::valueExists(const QString& name) const {
    if (!open_) return false;
    const std::wstring n = wide(name);
    return RegQueryValueExW(static_cast<HKEY>(hkey_), n.c_str(), nullptr, nullptr, nullptr,
                            nullptr) == ERROR_SUCCESS;
}

// Any registry type other than DWORD or the two string types is reported as Binary.
ValueKind SettingsStore::kindOf(const QString& name) const {
    const std::wstring n = wide(name);
    DWORD type = 0;
    if (!open_ || RegQueryValueExW(static_cast<HKEY>(hkey_), n.c_str(), nullptr, &type, nullptr,
                                   nullptr) != ERROR_SUCCESS)
        throw StoreError(QStringLiteral("設定値 %1 がありません").arg(name).toStdString());
    if (type == REG_DWORD) return ValueKind::Integer;
    if (type == REG_SZ || type == REG_EXPAND_SZ) return ValueKind::String;
    return ValueKind::Binary;
}

// Value names are read by index until RegEnumValueW fails; 16384 characters covers the longest
// name the registry allows. The order is the registry's own.
QStringList SettingsStore::valueNames() const {
    QStringList names;
    if (!open_) return names;
    for (DWORD i = 0;; ++i) {
        wchar_t buffer[16384];
        DWORD length = 16384;
        if (RegEnumValueW(static_cast<HKEY>(hkey_), i, buffer, &length, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS)
            break;
        names << QString::fromWCharArray(buffer, int(length));
    }
    return names;
}

// A DWORD must be exactly four bytes long, and it is copied in host byte order.
qint32 SettingsStore::readInteger(const QString& name) const {
    const QByteArray d = queryValue(hkey_, name, REG_DWORD, open_);
    if (d.size() != 4)
        throw StoreError(QStringLiteral("設定値 %1 の種類が違います").arg(name).toStdString());
    qint32 v = 0;
    std::memcpy(&v, d.constData(), 4);
    return v;
}

// The bytes are taken as UTF-16 wchar_t; an odd trailing byte is dropped. Trailing NULs, such as
// the terminator writeString stores, are stripped.
QString SettingsStore::readString(const QString& name) const {
    const QByteArray d = queryValue(hkey_, name, REG_SZ, open_);
    QString s = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(d.constData()),
                                        int(d.size() / sizeof(wchar_t)));
    while (s.endsWith(QChar(0)))
        s.chop(1);
    return s;
}

QByteArray SettingsStore::readBinary(const QString& name) const {
    return queryValue(hkey_, name, REG_BINARY, open_);
}

void SettingsStore::writeInteger(const QString& name, qint32 value) {
    setValue(hkey_, open_, name, REG_DWORD, &value, 4);
}

// The size includes the terminating NUL, which readString strips again on the way back.
void SettingsStore::writeString(const QString& name, const QString& value) {
    const std::wstring w = wide(value);
    setValue(hkey_, open_, name, REG_SZ, w.c_str(), DWORD((w.size() + 1) * sizeof(wchar_t)));
}

void SettingsStore::writeBinary(const QString& name, const QByteArray& value) {
    setValue(hkey_, open_, name, REG_BINARY, value.constData(), DWORD(value.size()));
}

// The registry holds each value as soon as it is written, so the file-store load and save do
// nothing here.
bool SettingsStore::loadFile() {
    return true;
}
void SettingsStore::saveFile() {}

#endif

} // namespace svk
