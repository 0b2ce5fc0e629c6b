// The typed settings store: kinds, names without letter case, atomic saves, broken files.
#include "FileSizeLimit.h"
#include "settings/DisplaySettingsStore.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using svk::SettingsStore;
using svk::StoreError;
using svk::StoreReport;
using svk::ValueKind;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("cfg/Zentorvik Soft/Saruvok1/LessonConfig.json"); }
};

TEST_F(StoreTest, ValuesKeepTheirKindsAcrossReopenAndNamesIgnoreCase) {
    {
        SettingsStore store(path());
        ASSERT_TRUE(store.openKey(true));
        store.writeInteger("AccessCount", -7);
        store.writeString("sk2LvSv", "H");
        store.writeString("LastDorFileName", "/data/レッスン \"1\".svk");
        store.writeDate("LastAccessDate", 46000.0);
        store.writeString("Sk2LvSv", "L"); // the same value under another spelling
        store.closeKey();
    }
    SettingsStore store(path());
    ASSERT_TRUE(store.openKey(false));
    EXPECT_EQ(store.readInteger("accesscount"), -7);
    EXPECT_EQ(store.readString("SK2LVSV"), "L");
    EXPECT_EQ(store.readString("LastDorFileName"), "/data/レッスン \"1\".svk");
    EXPECT_EQ(store.readDate("LastAccessDate"), 46000.0);
    EXPECT_EQ(store.kindOf("LastAccessDate"), ValueKind::Binary);
    // One value for both spellings, under the first one.
    EXPECT_EQ(store.valueNames(),
              QStringList({"AccessCount", "sk2LvSv", "LastDorFileName", "LastAccessDate"}));
    // The date is an IEEE-754 double, little-endian: 1.0 is 00 .. 00 f0 3f.
    store.writeDate("One", 1.0);
    EXPECT_EQ(store.readBinary("One").toHex(), QByteArray("000000000000f03f"));
    store.closeKey();
}

TEST_F(StoreTest, ReadsOfMissingValuesOrOtherKindsAreErrors) {
    SettingsStore store(path());
    ASSERT_TRUE(store.openKey(true));
    store.writeInteger("Int", 1);
    store.writeString("Str", "1");
    store.writeBinary("Short", QByteArray(4, '\0'));
    EXPECT_THROW(store.readString("Int"), StoreError);
    EXPECT_THROW(store.readInteger("Str"), StoreError);
    EXPECT_THROW(store.readBool("Str"), StoreError);
    EXPECT_THROW(store.readBool("Missing"), StoreError);
    EXPECT_THROW(store.readDate("Short"), StoreError); // a date is exactly 8 bytes
    EXPECT_THROW(store.readDate("Int"), StoreError);
    store.closeKey();
    EXPECT_THROW(store.readInteger("Int"), StoreError); // the key is closed
}

TEST_F(StoreTest, OpeningWithoutCreateLeavesAMissingKeyMissing) {
    SettingsStore store(path());
    EXPECT_FALSE(store.openKey(false));
    EXPECT_FALSE(QFile::exists(path()));
    ASSERT_TRUE(store.openKey(true));
    store.closeKey();
    EXPECT_TRUE(QFile::exists(path())); // a created key exists even with no value in it
    EXPECT_TRUE(store.openKey(false));
    EXPECT_TRUE(store.valueNames().isEmpty());
    store.closeKey();
}

TEST_F(StoreTest, BrokenFileIsMovedAsideWithAMessageAndNeverOverwritten) {
    const QByteArray cases[] = {
        "not json at all",
        "[1, 2]",
        R"({"values": [{"name": "AccessCount", "kind": "integer", "value": 1.5}]})",
        R"({"values": [{"name": "AccessCount", "kind": "integer", "value": 4294967296}]})",
        R"({"values": [{"name": "AccessCount", "kind": "integer", "value": "3"}]})",
        R"({"values": [{"name": "LastAccessDate", "kind": "binary", "value": "zz"}]})",
        R"({"values": [{"name": "X", "kind": "float", "value": 1}]})",
        R"({"values": [{"kind": "string", "value": "no name"}]})",
    };
    for (const QByteArray& content : cases) {
        SCOPED_TRACE(content.toStdString());
        QTemporaryDir tmp;
        const QString file = tmp.filePath("LessonConfig.json");
        writeAll(file, content);
        SettingsStore store(file);
        QStringList notices;
        store.setNoticeHandler([&](const QString& m) { notices << m; });
        EXPECT_FALSE(store.openKey(false));
        ASSERT_EQ(notices.size(), 1);
        const QStringList aside =
            QDir(tmp.path()).entryList({"LessonConfig.json.broken-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(notices[0].contains(aside[0]));
        EXPECT_EQ(readAll(tmp.filePath(aside[0])), content);
        // A save afterwards writes a fresh store beside the moved copy.
        ASSERT_TRUE(store.openKey(true));
        store.writeInteger("AccessCount", 2);
        store.closeKey();
        EXPECT_EQ(readAll(tmp.filePath(aside[0])), content);
        ASSERT_TRUE(store.openKey(false));
        EXPECT_EQ(store.readInteger("AccessCount"), 2);
        store.closeKey();
    }
}

// A file that is damaged only in part keeps every value that can still be read: a copy of the
// damaged file stays beside it, the readable values are written back at the close, and the
// report names what was lost.
TEST_F(StoreTest, PartlyDamagedFileKeepsWhatCanBeRead) {
    {
        SettingsStore store(path());
        ASSERT_TRUE(store.openKey(true));
        store.writeString("LastDorFileName", "/lessons/a.svk");
        store.writeInteger("LastLessonNo", 7);
        store.writeInteger("AccessCount", 3);
        store.writeString("NewsHost", "news.test");
        store.closeKey();
    }
    const QByteArray good = readAll(path());
    struct Case {
        const char* name;
        QByteArray content;
        QStringList lost;
    } cases[] = {
        {"cut off in the third value", good.left(good.indexOf("AccessCount")), {}},
        {"one value beyond 32 bits",
         QByteArray(good).replace(QByteArray("\"value\": 3"), QByteArray("\"value\": 1e12")),
         {"AccessCount"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QFileInfo(path()).absolutePath()).removeRecursively();
        writeAll(path(), c.content);
        SettingsStore store(path());
        ASSERT_TRUE(store.openKey(false));
        EXPECT_EQ(store.readString("LastDorFileName"), "/lessons/a.svk");
        EXPECT_EQ(store.readInteger("LastLessonNo"), 7);
        EXPECT_FALSE(store.valueExists("AccessCount"));
        store.closeKey(); // writes the readable values back
        const StoreReport report = store.takeReport();
        EXPECT_FALSE(report.damage.isEmpty());
        EXPECT_FALSE(report.startedAfresh);
        EXPECT_EQ(report.fellBack, c.lost);
        ASSERT_FALSE(report.keptCopy.isEmpty());
        EXPECT_EQ(readAll(report.keptCopy), c.content);
        const QString notice = svk::storeNoticeText(report);
        EXPECT_TRUE(notice.contains(QDir::toNativeSeparators(report.keptCopy)));

        ASSERT_TRUE(store.openKey(false)); // the store reads whole again
        EXPECT_EQ(store.readInteger("LastLessonNo"), 7);
        store.closeKey();
        EXPECT_TRUE(store.takeReport().empty());
    }
}

TEST_F(StoreTest, MessageFromBeforeAHandlerIsHandedToIt) {
    writeAll(path(), "{broken");
    SettingsStore store(path());
    EXPECT_EQ(store.newsHost(), svk::kStoreDefaultNewsHost); // read before any window exists
    QStringList notices;
    store.setNoticeHandler([&](const QString& m) { notices << m; });
    EXPECT_EQ(notices.size(), 1);
    store.setNoticeHandler([&](const QString& m) { notices << m; });
    EXPECT_EQ(notices.size(), 1); // handed over once
}

TEST_F(StoreTest, SaveThatFailsPartWayLeavesThePreviousStoreIntact) {
    {
        SettingsStore store(path());
        ASSERT_TRUE(store.openKey(true));
        store.writeString("LastDorFileName", "/old.svk");
        store.closeKey();
    }
    const QByteArray before = readAll(path());
    ASSERT_FALSE(before.isEmpty());

    SettingsStore store(path());
    ASSERT_TRUE(store.openKey(true));
    store.writeString("LastDorFileName", QString(20000, QLatin1Char('x')));
    {
        FileSizeLimit limit(4096); // the disk "fills up" while the temporary file is written
        try {
            store.closeKey();
            ADD_FAILURE() << "a failed save was not reported";
        } catch (const StoreError& e) {
            // Japanese first, saying the old settings are kept; the reason below.
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.startsWith(QStringLiteral("設定を保存できませんでした。")))
                << e.what();
            EXPECT_TRUE(text.contains(QStringLiteral("前回までの設定はそのまま残っています。")));
            EXPECT_TRUE(text.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << e.what();
        }
    }
    EXPECT_FALSE(store.isOpen());
    EXPECT_EQ(readAll(path()), before);
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"LessonConfig.json"}));
    ASSERT_TRUE(store.openKey(false));
    EXPECT_EQ(store.readString("LastDorFileName"), "/old.svk");
    store.closeKey();
}

// A dangling link in the store's place is a missing store: the save replaces
// the link (never writing where it points); a link to a store is written through.
TEST_F(StoreTest, DanglingLinkIsAMissingStoreAndIsReplaced) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    const QString nowhere = dir.filePath("gone/elsewhere.json");
    ASSERT_TRUE(QFile::link(nowhere, path()));
    SettingsStore store(path());
    EXPECT_FALSE(store.openKey(false));
    ASSERT_TRUE(store.openKey(true));
    store.writeString("LastDorFileName", "/a.svk");
    EXPECT_NO_THROW(store.closeKey());
    EXPECT_FALSE(QFileInfo(path()).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    ASSERT_TRUE(store.openKey(false));
    EXPECT_EQ(store.readString("LastDorFileName"), "/a.svk");
    store.closeKey();

    // A link to an existing store stays a link; its target gets the values.
    const QString real = dir.filePath("real.json");
    ASSERT_TRUE(QFile::rename(path(), real));
    ASSERT_TRUE(QFile::link(real, path()));
    ASSERT_TRUE(store.openKey(true));
    store.writeString("LastDorFileName", "/b.svk");
    store.closeKey();
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_TRUE(readAll(real).contains("/b.svk"));
}

TEST_F(StoreTest, HostsDefaultToTheExampleDomainUntilConfigured) {
    SettingsStore store(path());
    EXPECT_EQ(store.newsHost(), svk::kStoreDefaultNewsHost);
    EXPECT_EQ(store.homeHost(), svk::kStoreDefaultHomeHost);
    EXPECT_TRUE(store.newsHost().endsWith(".example"));
    EXPECT_TRUE(store.homeHost().endsWith(".example"));
    ASSERT_TRUE(store.openKey(true));
    store.writeString("newshost", " news.test:8080 ");
    store.writeInteger("HomeHost", 5); // another kind falls back to the default
    store.closeKey();
    EXPECT_EQ(store.newsHost(), "news.test:8080");
    EXPECT_EQ(store.homeHost(), svk::kStoreDefaultHomeHost);
    EXPECT_FALSE(store.isOpen());
}

TEST(StoreLocation, DefaultFileFollowsTheXdgConfigFolder) {
    QTemporaryDir tmp;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
    const QString p = SettingsStore::defaultFilePath();
    qputenv("XDG_CONFIG_HOME", old);
    EXPECT_EQ(p, tmp.path() + "/Zentorvik Soft/Saruvok1/LessonConfig.json");
}

} // namespace

// The drill's notes setting: on in a store from before it (and no notice),
// kept as written, and a value of another kind falls back to on, named.
TEST_F(StoreTest, DrillNotesDefaultOnKeptAndFallsBack) {
    {
        SettingsStore store(path());
        ASSERT_TRUE(store.openKey(true));
        store.writeInteger("AccessCount", 3);
        store.closeKey();
        EXPECT_TRUE(svk::readDrillNotes(store));
        EXPECT_TRUE(store.report().empty());
        svk::writeDrillNotes(store, false);
        EXPECT_FALSE(svk::readDrillNotes(store));
    }
    {
        SettingsStore store(path());
        EXPECT_FALSE(svk::readDrillNotes(store));
        ASSERT_TRUE(store.openKey(true));
        store.writeString("DrillNotes", "yes");
        store.closeKey();
        EXPECT_TRUE(svk::readDrillNotes(store));
        EXPECT_EQ(store.report().fellBack, QStringList{"DrillNotes"});
    }
}
